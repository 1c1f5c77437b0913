"""vistrel's start-up against the real binary: options, the start-up log lines in order, the
fatal paths and their exit statuses, the capture backend choice and reaped children."""

import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Device, Vistrel, VISTREL, TOOLS
from test_lenstrap_list import LENSTRAP, Xvfb

STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "


def run_vistrel(args, env=None, timeout=60):
    """vistrel run to its end; without a device's environment, TMPDIR is a folder of the run's own."""
    with tempfile.TemporaryDirectory(prefix="vistrel-startup-") as tmp:
        return subprocess.run([VISTREL, *args], env=env or dict(os.environ, TMPDIR=tmp),
                              capture_output=True, text=True, timeout=timeout)


def zombie_children(pid):
    """The pids of pid's children that have ended but are not reaped yet."""
    return {p for p, (ppid, state, _) in harness.processes().items() if ppid == pid and state == "Z"}


class Options(unittest.TestCase):
    def test_bad_options_print_the_problem_and_the_usage_and_exit_2(self):
        for args, problem in [
            (["-bogus"], "flag provided but not defined: -bogus"),
            (["-udid", "U", "-fps", "abc"], 'invalid value "abc" for flag -fps: parse error'),
        ]:
            r = run_vistrel(args)
            self.assertEqual(r.returncode, 2, args)
            self.assertTrue(r.stderr.startswith(problem + "\n"), r.stderr)
            self.assertIn("booted simulator UDID (required)", r.stderr)
            self.assertIn('(default ":8100")', r.stderr)

    def test_help_prints_the_usage_and_exits_0(self):
        for flag in ["-h", "-help", "--help"]:
            r = run_vistrel([flag])
            self.assertEqual(r.returncode, 0, flag)
            self.assertIn("path to the idb binary", r.stderr)

    def test_missing_udid_is_fatal_before_anything_else(self):
        r = run_vistrel(["-listen", "127.0.0.1:1"])
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, f"^{STAMP}--udid is required\n$")


class StartUp(unittest.TestCase):
    def test_start_up_lines_in_order_then_a_taken_port_is_fatal(self):
        with Device() as dev, socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            r = run_vistrel(["-udid", dev.udid, "-listen", f"127.0.0.1:{port}",
                             "-xcrun", os.path.join(TOOLS, "xcrun"), "-idb", "/nonexistent/idb"],
                            env=dev.env)
            self.assertEqual(r.returncode, 1)
            lines = r.stderr.splitlines()
            for line in lines:
                self.assertRegex(line, f"^{STAMP}")
            text = [line[20:] for line in lines]
            expected = [
                "idb not found — touch/text input disabled (install idb-companion + fb-idb)",
                f"simctl resolved: {os.path.join(TOOLS, 'simctl')} (skipping xcrun dispatch per capture)",
                "device points: 393x852",
                "capture backend: simctl screenshots",
                f"vistrel streaming {dev.udid} on 127.0.0.1:{port}",
            ]
            positions = [next((i for i, t in enumerate(text) if t.startswith(e)), None) for e in expected]
            self.assertNotIn(None, positions, r.stderr)
            self.assertEqual(positions, sorted(positions), r.stderr)
            self.assertIn("address already in use", text[-1].lower())

    def test_simctl_through_xcrun_when_it_cannot_be_resolved(self):
        with Device() as dev, tempfile.TemporaryDirectory() as d:
            xcrun = os.path.join(d, "xcrun")
            with open(xcrun, "w") as f:
                f.write(f'#!/bin/sh\n[ "$1" = "-f" ] && exit 1\nexec {os.path.join(TOOLS, "xcrun")} "$@"\n')
            os.chmod(xcrun, 0o755)
            with Vistrel(dev, xcrun=xcrun) as v:
                self.assertIn(f"simctl not resolved — capturing via `{xcrun} simctl`", v.log())
                v.wait_frame()

    def test_screenshots_land_in_a_private_run_folder_and_no_child_is_left_a_zombie(self):
        with Device() as dev, Vistrel(dev, extra_args=["-workers", "3"]) as v:
            v.wait_frame()
            runs = [e for e in os.listdir(dev.tmp) if e.startswith("vistrel-")]
            self.assertEqual(len(runs), 1, runs)
            run = os.path.join(dev.tmp, runs[0])
            self.assertEqual(stat.S_IMODE(os.stat(run).st_mode), 0o700)
            # A shot in progress is a ".tmp-PID" file beside its target until simctl renames it.
            def shots():
                return sorted(e for e in os.listdir(run) if ".tmp-" not in e)
            harness.wait_for(lambda: len(shots()) == 3, what="one shot file per worker")
            self.assertEqual(shots(), [f"vistrel-{dev.udid}-{i}.jpg" for i in range(3)])
            # Every child is a zombie for the moment between its exit and its reaping; one that
            # stays a zombie was never reaped.
            seen = set()
            for _ in range(20):
                seen |= zombie_children(v.pid)
                time.sleep(0.1)
            time.sleep(2)
            self.assertFalse(seen & zombie_children(v.pid), "children left unreaped")

    def test_unmatched_paths_get_404(self):
        with Device() as dev, Vistrel(dev) as v:
            for path in ["/index.html", "/frame/", "/stream/x", "/config/", "/input/"]:
                status, headers, body = v.get(path)
                self.assertEqual((status, body), (404, b"404 page not found\n"), path)
                self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
                self.assertEqual(headers["x-content-type-options"], "nosniff")


class CaptureHelperChoice(unittest.TestCase):
    def test_a_helper_that_cannot_start_falls_back_to_screenshots(self):
        with Device() as dev, Vistrel(dev, extra_args=["-sck", "/nonexistent/lenstrap"]) as v:
            log = v.log()
            self.assertRegex(log, r"sck: spawn failed: .*\n")
            self.assertIn("capture backend: simctl (ScreenCaptureKit unavailable — permission or no window)", log)
            self.assertLess(log.index("sck: spawn failed"), log.index("capture backend: simctl ("))
            v.wait_frame()

    def test_a_helper_that_exits_at_once_falls_back(self):
        with Device() as dev, Vistrel(dev, extra_args=["-sck", "/bin/false"]) as v:
            self.assertIn("capture backend: simctl (ScreenCaptureKit unavailable", v.log())
            v.wait_frame()

    @unittest.skipUnless(shutil.which("Xvfb"), "needs Xvfb")
    def test_lenstrap_is_chosen_and_gets_the_device_name_and_rate(self):
        with Xvfb() as x, Device(name="iPhone Demo") as dev, tempfile.TemporaryDirectory() as d:
            dev.env["DISPLAY"] = x.display
            window = subprocess.Popen([harness.DEVSIM, "window", dev.udid], env=dev.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            try:
                self.assertTrue(window.stdout.readline(), "devsim window did not open")
                argv_file = os.path.join(d, "argv")
                helper = os.path.join(d, "helper")
                with open(helper, "w") as f:
                    f.write(f'#!/bin/sh\nprintf "%s\\n" "$@" > {argv_file}\n'
                            f'exec {LENSTRAP} "$@"\n')
                os.chmod(helper, 0o755)
                for fps, sent in [("10", "30"), ("60", "60")]:
                    with Vistrel(dev, extra_args=["-sck", helper, "-fps", fps]) as v:
                        self.assertIn(f"capture backend: ScreenCaptureKit ({helper})", v.log())
                        with open(argv_file) as f:
                            self.assertEqual(f.read().splitlines(),
                                             ["--device", "iPhone Demo", "--fps", sent, "--quality", "85"])
                        v.wait_frame()
            finally:
                window.kill()
                window.wait()
                window.stdout.close()

if __name__ == "__main__":
    unittest.main()
