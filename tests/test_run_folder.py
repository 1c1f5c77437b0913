"""The run's private folder against the real vistrel: made at its first successful use (a
screenshot worker that cannot make it tries again, silently), and removed when vistrel is stopped
by SIGINT (a user's Ctrl-C) or SIGTERM, which also ends the capture children and the live-drag
script, so that nothing of the run is left behind."""

import contextlib
import os
import shutil
import signal
import subprocess
import time
import unittest

from harness import DEVSIM, SOURCE, TOOLS, Device, Vistrel, processes, wait_for
from test_lenstrap_list import LENSTRAP, Xvfb


def running(pids):
    """The pids among `pids` that still run: neither gone nor a zombie."""
    now = processes()
    return {p for p in pids if p in now and now[p][1] != "Z"}


class RunFolder(unittest.TestCase):
    def test_workers_retry_silently_until_the_folder_can_be_made(self):
        with Device() as dev:
            later = os.path.join(dev.tmp, "later")
            with Vistrel(dev, env=dict(dev.env, TMPDIR=later), extra_args=["-workers", "2"]) as v:
                time.sleep(1)  # several cycles fail to make the folder
                os.mkdir(later)
                v.wait_frame()
                self.assertEqual(len([e for e in os.listdir(later) if e.startswith("vistrel-")]), 1)
                self.assertNotIn("mkdtemp", v.log())
                self.assertNotIn("capture worker", v.log())

    @contextlib.contextmanager
    def simulator_window(self, dev, env):
        """devsim's Simulator window of the device, open until the block ends."""
        window = subprocess.Popen([DEVSIM, "window", dev.udid], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(window.stdout.readline(), "devsim window did not open")
            yield
        finally:
            window.kill()
            window.wait()
            window.stdout.close()

    def test_a_signal_leaves_no_child_and_no_run_folder(self):
        cases = [(signal.SIGINT, [])]
        if shutil.which("Xvfb"):
            cases.append((signal.SIGTERM, ["-sck", LENSTRAP]))
        for sig, extra in cases:
            with self.subTest(signal=sig.name), Device() as dev, contextlib.ExitStack() as stack:
                subprocess.run([os.path.join(SOURCE, "tools", "devsim", "install-fbidb"), dev.home],
                               check=True, capture_output=True)
                # idb_companion is found in PATH, so live drag is available.
                env = dict(dev.env, PATH=TOOLS + os.pathsep + dev.env["PATH"])
                if extra:
                    env["DISPLAY"] = stack.enter_context(Xvfb()).display
                    stack.enter_context(self.simulator_window(dev, env))
                with Vistrel(dev, extra_args=extra, env=env) as v:
                    v.wait_frame()
                    for action in ("down", "move"):
                        status = v.post_json("/input", {"action": action, "x": 0.5, "y": 0.5})[0]
                        self.assertEqual(status, 204)
                    script = wait_for(
                        lambda: [p for p, (ppid, _, cmd) in processes().items()
                                 if ppid == v.pid and "vistrel-idb-hid.py" in cmd],
                        what="the live-drag script")
                    children = {p for p, (ppid, _, _) in processes().items() if ppid == v.pid}
                    if extra:
                        self.assertTrue(any(LENSTRAP in processes()[p][2] for p in children),
                                        "the capture helper runs")
                    self.assertTrue(set(script) <= children)
                    runs = [e for e in os.listdir(dev.tmp) if e.startswith("vistrel-")]
                    self.assertEqual(len(runs), 1, runs)

                    v.proc.send_signal(sig)
                    self.assertEqual(v.proc.wait(timeout=30), -sig)
                    # Killed children are gone, or zombies waiting for their new parent.
                    wait_for(lambda: not running(children), what="the children to end")
                    self.assertEqual(os.listdir(dev.tmp), [])
                    # Not even a screenshot started at the last moment is left writing there.
                    self.assertFalse([p for p, (_, state, cmd) in processes().items()
                                      if dev.tmp in cmd and state != "Z"])
                    self.assertIn("stopping", v.log())


if __name__ == "__main__":
    unittest.main()
