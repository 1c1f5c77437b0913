"""The packages cpack makes from the build: the .deb installed with the dependencies it declares
into a clean Debian root (debian_root), where the three programs run and vistrel serves frames of
a devsim device, and the .tar.gz holding the same files."""

import glob
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import unittest
import urllib.request

import debian_root
import harness

UDID = harness.DEFAULT_UDID
WHY_NOT = debian_root.missing_tools() if sys.platform.startswith("linux") else "Linux only"


def owning_packages(program):
    """The packages of this machine that hold the libraries program links."""
    libraries = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    paths = set()
    for path in (w for w in libraries.split() if w.startswith("/")):
        # dpkg knows a library by the path its package put it at, with /usr or without.
        for p in (path, os.path.realpath(path)):
            paths |= {p, p.removeprefix("/usr")} if p.startswith("/usr/") else {p, "/usr" + p}
    owners = subprocess.run(["dpkg-query", "-S", *sorted(paths)], capture_output=True,
                            text=True).stdout
    return sorted({name.split(":")[0] for line in owners.splitlines() if ": /" in line
                   for name in line.split(": /")[0].split(", ")})


@unittest.skipIf(WHY_NOT, WHY_NOT)
class Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cache = os.path.join(harness.BUILD, "debian-root")
        os.makedirs(cache, exist_ok=True)
        # What a run that was killed left behind.
        for stale in glob.glob(os.path.join(cache, "package-test-*")):
            shutil.rmtree(stale, ignore_errors=True)
        cls.work = tempfile.mkdtemp(prefix="package-test-", dir=cache)
        cls.out = os.path.join(cls.work, "packages")
        made = subprocess.run(["cpack", "-G", "DEB;TGZ", "-B", cls.out,
                               "--config", os.path.join(harness.BUILD, "CPackConfig.cmake")],
                              capture_output=True, text=True, cwd=harness.BUILD)
        if made.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError(f"cpack failed:\n{made.stdout}{made.stderr}")
        cls.deb = next(f for f in os.listdir(cls.out) if f.endswith(".deb"))
        cls.tgz = next(f for f in os.listdir(cls.out) if f.endswith(".tar.gz"))
        cls.root = debian_root.fresh_root(cache, os.path.join(cls.work, "root"))
        installed = cls.in_root(["apt-get", "install", "-y", "-qq", "--no-install-recommends",
                                 f"/packages/{cls.deb}"])
        if installed.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError(f"apt-get install of {cls.deb} failed:\n{installed.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def in_root(cls, args, env=None, popen=False, **kwargs):
        """Runs args in the root, with the packages at /packages and the build's bin at
        /opt/build; to its end with the output captured, or started with popen=True."""
        if not popen:
            kwargs.update(capture_output=True, text=True, timeout=300)
        return debian_root.run_in(cls.root, args, env=env, popen=popen, **kwargs,
                                  binds=[(cls.out, "/packages"), (harness.BIN, "/opt/build")])

    def test_the_programs_find_every_library_they_link(self):
        for program in ("vistrel", "lenstrap", "murmelo"):
            with self.subTest(program=program):
                r = self.in_root(["ldd", f"/usr/bin/{program}"])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn("not found", r.stdout)

    def test_the_programs_run_there(self):
        version = harness.project_version()
        for args, out in [(["vistrel", "-version"], f"vistrel {version}\n"),
                          (["lenstrap", "--version"], f"lenstrap {version}\n")]:
            with self.subTest(args=args):
                r = self.in_root(args)
                self.assertEqual((r.returncode, r.stdout, r.stderr), (0, out, ""))
        # Without the recommended model (not installed here) listening is not offered.
        r = self.in_root(["murmelo", "status"])
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(json.loads(r.stdout), {"type": "status", "mic": "granted",
                                                "speech": "granted", "listen": False,
                                                "engine": "legacy"})

    def test_the_man_pages_are_installed(self):
        r = self.in_root(["sh", "-c", "ls /usr/share/man/man1"])
        for page in ("vistrel.1", "lenstrap.1", "murmelo.1"):
            self.assertIn(page, r.stdout.split())

    def test_vistrel_serves_frames_of_a_devsim_device(self):
        # devsim comes from the build, with the packages of the libraries it links.
        packages = owning_packages(harness.DEVSIM)
        r = self.in_root(["apt-get", "install", "-y", "-qq", "--no-install-recommends", *packages])
        self.assertEqual(r.returncode, 0, r.stderr)
        port = harness.free_port()
        tools = "/opt/build/devsim-tools"
        script = (f"/opt/build/devsim create --udid {UDID} >/dev/null && "
                  f"(/opt/build/devsim boot {UDID} &) && "
                  f"exec vistrel -udid {UDID} -listen 127.0.0.1:{port} -xcrun {tools}/xcrun "
                  f"-idb {tools}/idb")
        log = tempfile.TemporaryFile()
        served = self.in_root(["sh", "-c", script], env={"HOME": "/tmp/home", "TMPDIR": "/tmp"},
                              popen=True, stdout=subprocess.DEVNULL, stderr=log,
                              start_new_session=True)
        try:
            def frame():
                try:
                    with urllib.request.urlopen(f"http://127.0.0.1:{port}/frame", timeout=5) as r:
                        return r.status, r.headers["Content-Type"], r.read()
                except OSError:
                    return None
            status, kind, body = harness.wait_for(frame, timeout=60, what="a frame from vistrel")
            self.assertEqual((status, kind), (200, "image/jpeg"))
            self.assertTrue(body.startswith(b"\xff\xd8") and body.endswith(b"\xff\xd9"))
        except AssertionError:
            log.seek(0)
            print(log.read().decode(errors="replace"), file=sys.stderr)
            raise
        finally:
            os.killpg(served.pid, signal.SIGTERM)
            served.wait(timeout=30)
            log.close()

    def test_the_tarball_holds_what_the_deb_installs(self):
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", os.path.join(self.out, self.deb)],
                                 capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(listing)) as t:
            deb = sorted(m.name.removeprefix("./usr/") for m in t if m.isfile())
        # The tarball's one folder is named after the package and the system.
        with tarfile.open(os.path.join(self.out, self.tgz)) as t:
            tgz = sorted(m.name.split("/", 1)[1] for m in t if m.isfile())
        self.assertEqual(deb, tgz)
        self.assertEqual([p for p in tgz if p.startswith("bin/")],
                         ["bin/lenstrap", "bin/murmelo", "bin/vistrel"])

if __name__ == "__main__":
    unittest.main()
