"""The /input endpoint against the real vistrel on a devsim device: idb commands carrying the
device in their environment, rotation through the device's orientation port, the refusal of
cross-origin requests, and idb commands that never end, which must not hold up /frame."""

import os
import threading
import unittest

from harness import Device, Vistrel, wait_for

TAP = {"action": "tap", "x": 0.5, "y": 0.5}


def ui_commands(dev):
    return [c for c in dev.idb_commands() if c["argv"][:1] == ["ui"]]


class Input(unittest.TestCase):
    def test_actions_and_rotation_reach_the_device(self):
        with Device() as dev:
            dev.boot()
            with Vistrel(dev) as v:
                self.assertEqual(v.post_json("/input", TAP)[0], 204)
                self.assertEqual(v.post_json("/input", {"action": "text", "text": "-rf"})[0], 204)

                status, _, body = v.post_json("/input", {"action": "rotate"})
                self.assertEqual((status, body), (204, b""))
                wait_for(lambda: dev.state()["orientation"] == 4, what="the device in landscape")
                # Touches now follow the turned picture.
                v.post_json("/input", {"action": "tap", "x": 0.25, "y": 0.75})

                cmds = ui_commands(dev)
                self.assertEqual([c["argv"] for c in cmds],
                                 [["ui", "tap", "196", "426"], ["ui", "text", "--", "-rf"],
                                  ["ui", "tap", "294", "639"]])
                self.assertEqual({c["IDB_UDID"] for c in cmds}, {dev.udid})
                self.assertNotIn("failed", v.log())

                self.assertEqual(v.post_json("/input", {"action": "rotate"})[0], 204)
                wait_for(lambda: dev.state()["orientation"] == 1, what="the device in portrait")

    def test_rotation_without_a_booted_device_is_500(self):
        with Device() as dev, Vistrel(dev) as v:
            status, headers, body = v.post_json("/input", {"action": "rotate"})
            self.assertEqual((status, body), (500, b"rotate failed (step -5)\n"))
            self.assertTrue(headers["content-type"].startswith("text/plain"))
            v.wait_log("rotate: rotate failed (step -5)")

    def test_a_page_of_another_site_cannot_drive_the_device(self):
        with Device() as dev, Vistrel(dev) as v:
            status, _, body = v.post_json("/input", TAP, headers={"Origin": "http://evil.example"})
            self.assertEqual((status, body), (403, b"cross-origin request refused\n"))
            # The page's own requests: Origin is the address the browser was given.
            self.assertEqual(v.post_json("/input", TAP, headers={"Origin": v.url})[0], 204)
            self.assertEqual(len(ui_commands(dev)), 1)

    def test_hung_idb_commands_do_not_hold_up_frames(self):
        with Device() as dev, Vistrel(dev) as v:
            etag, _ = v.wait_frame()
            dev.set(idb_hang="true")
            # More requests than vistrel has I/O threads (about one per core).
            count = (os.cpu_count() or 2) + 4
            statuses = []
            lock = threading.Lock()

            def post():
                status = v.post_json("/input", TAP)[0]
                with lock:
                    statuses.append(status)

            threads = [threading.Thread(target=post) for _ in range(count)]
            for t in threads:
                t.start()
            # Requests beyond vistrel's pool for blocking work wait for a free thread; the
            # ones it can take are running idb once no new command starts for a second.
            seen = []

            def settled():
                seen.append(len(ui_commands(dev)))
                return len(seen) > 10 and seen[-1] > 0 and seen[-1] == seen[-11]
            wait_for(settled, timeout=30, interval=0.1, what="the input requests to be running idb")

            status, headers, _ = v.get("/frame")
            self.assertEqual(status, 200)
            with lock:
                self.assertEqual(statuses, [], "/frame waited for the hung input requests")

            for t in threads:
                t.join(timeout=120)
            self.assertEqual(statuses, [204] * count)
            v.wait_log("idb [ui tap 196 426] failed: ")


if __name__ == "__main__":
    unittest.main()
