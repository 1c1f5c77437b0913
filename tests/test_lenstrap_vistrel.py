#!/usr/bin/env python3
"""vistrel with lenstrap as its capture helper, end to end on X11: devsim's window on an X server
of the test's own, the helper chosen, /frame serving the window's picture, and a tap posted to
/input showing in a later frame."""

import os
import shutil
import subprocess
import unittest

from harness import Device, Vistrel, wait_for
from test_lenstrap_list import DEADLINE, LENSTRAP, Xvfb
from test_lenstrap_stream import SAME, jpeg_size, mean_difference, rgb

SMALL = (295, 639)  # both pictures are compared at a quarter of the device's size


@unittest.skipUnless(shutil.which("Xvfb"), "needs Xvfb")
class LenstrapBackend(unittest.TestCase):
    def test_vistrel_streams_the_window_and_a_tap_shows_in_a_later_frame(self):
        with Xvfb() as x, Device(name="iPhone Lens") as dev:
            dev.env["DISPLAY"] = x.display
            dev.set(clock="frozen", time="09:41:00")
            window = subprocess.Popen([os.path.join(os.path.dirname(LENSTRAP), "devsim"), "window",
                                       dev.udid], env=dev.env, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            try:
                self.assertTrue(window.stdout.readline(), "devsim window did not open")
                with Vistrel(dev, extra_args=["-sck", LENSTRAP, "-fps", "30"]) as v:
                    log = v.log()
                    self.assertIn(f"capture backend: ScreenCaptureKit ({LENSTRAP})", log)
                    self.assertRegex(log, r'sck: capturing "iPhone Lens \u2013 iOS 17\.0" \(window \d+, '
                                          r'Simulator\) at 1179x2556 @ 30fps\n')
                    etag, frame = v.wait_frame()
                    self.assertLess(mean_difference(rgb(frame, SMALL), rgb(self.shot(dev), SMALL)), SAME)

                    status, _, _ = v.post_json("/input", {"action": "tap", "x": 0.25, "y": 0.75})
                    self.assertEqual(status, 204)
                    wait_for(lambda: dev.touches(), what="the tap to reach the device")
                    after = self.shot(dev)
                    self.assertGreater(mean_difference(rgb(after, SMALL), rgb(frame, SMALL)), 0.1)

                    def tapped():
                        s, headers, body = v.get("/frame", headers={"If-None-Match": etag})
                        if s == 200 and mean_difference(rgb(body, SMALL), rgb(after, SMALL)) < SAME:
                            return body
                        return None
                    later = wait_for(tapped, timeout=DEADLINE, interval=0.1, what="a frame with the tap")
                    self.assertEqual(jpeg_size(later)[0] > 0, True)
                    self.assertNotIn("capture backend: simctl", v.log())
            finally:
                window.kill()
                window.wait(DEADLINE)
                window.stdout.close()

    def shot(self, dev):
        path = os.path.join(dev.tmp, "shot.jpg")
        subprocess.run([os.path.join(os.path.dirname(LENSTRAP), "devsim-tools", "simctl"), "io",
                        dev.udid, "screenshot", "--type=jpeg", path], env=dev.env, check=True,
                       capture_output=True, timeout=DEADLINE)
        with open(path, "rb") as f:
            return f.read()


if __name__ == "__main__":
    unittest.main()
