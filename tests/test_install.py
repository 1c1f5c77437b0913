"""`cmake --install` with a prefix: the three programs in bin, their man pages in share/man/man1
and the licence beside the README in share/doc/vistrel, nothing else (no devsim, no tests), and
the installed programs run from there."""

import filecmp
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

EXPECTED = [
    "bin/lenstrap", "bin/murmelo", "bin/vistrel",
    "share/doc/vistrel/LICENSE", "share/doc/vistrel/README.md", "share/doc/vistrel/copyright",
    "share/man/man1/lenstrap.1", "share/man/man1/murmelo.1", "share/man/man1/vistrel.1",
]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="install-test-")
        cls.prefix = os.path.join(cls.dir.name, "prefix with space")
        r = subprocess.run(["cmake", "--install", harness.BUILD, "--prefix", cls.prefix],
                           capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            cls.dir.cleanup()
            raise AssertionError(f"cmake --install failed:\n{r.stdout}{r.stderr}")

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_the_prefix_holds_the_programs_their_pages_and_the_licence_only(self):
        found = sorted(os.path.relpath(os.path.join(d, f), self.prefix)
                       for d, _, files in os.walk(self.prefix) for f in files)
        self.assertEqual(found, EXPECTED)
        for program in ("vistrel", "lenstrap", "murmelo"):
            self.assertTrue(os.access(os.path.join(self.prefix, "bin", program), os.X_OK))
            self.assertTrue(filecmp.cmp(os.path.join(self.prefix, "share/man/man1", program + ".1"),
                                        os.path.join(harness.BUILD, "man", program + ".1"),
                                        shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(self.prefix, "share/doc/vistrel/LICENSE"),
                                    os.path.join(harness.SOURCE, "LICENSE"), shallow=False))

    def test_the_installed_programs_run_from_the_prefix(self):
        env = {"PATH": os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", "HOME": self.dir.name}
        version = harness.project_version()
        for args in (["vistrel", "-version"], ["lenstrap", "--version"], ["murmelo", "--version"]):
            with self.subTest(program=args[0]):
                r = subprocess.run(args, env=env, capture_output=True, text=True, timeout=30,
                                   cwd=self.dir.name)
                self.assertEqual((r.returncode, r.stdout), (0, f"{args[0]} {version}\n"))


    @unittest.skipUnless(shutil.which("readelf"), "reads ELF binaries (Linux)")
    def test_no_installed_program_looks_for_libraries_in_the_build(self):
        for program in ("vistrel", "lenstrap", "murmelo"):
            with self.subTest(program=program):
                binary = os.path.join(self.prefix, "bin", program)
                dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True,
                                         check=True).stdout
                paths = [line for line in dynamic.splitlines() if "PATH" in line]
                self.assertEqual([p for p in paths if harness.BUILD in p or harness.SOURCE in p],
                                 [])


if __name__ == "__main__":
    unittest.main()
