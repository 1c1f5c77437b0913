"""The /input endpoint against the real vistrel on a devsim device: idb commands carrying the
device in their environment, rotation through the device's orientation port, the refusal of
cross-origin requests, and idb commands and a live-drag script that never end, which must not
hold up /frame, other input or screenshots."""

import http.client
import json
import os
import signal
import subprocess
import threading
import unittest

from harness import SOURCE, TOOLS, Device, Vistrel, processes, wait_for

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

    def test_a_live_drag_script_that_stops_reading_holds_up_nothing(self):
        with Device() as dev:
            subprocess.run([os.path.join(SOURCE, "tools", "devsim", "install-fbidb"), dev.home],
                           check=True, capture_output=True)
            env = dict(dev.env, PATH=TOOLS + os.pathsep + dev.env["PATH"])
            with Vistrel(dev, env=env) as v:
                v.wait_frame()
                self.assertEqual(v.post_json("/input", {"action": "down", "x": 0.5, "y": 0.5})[0], 204)

                def scripts():
                    return [p for p, (ppid, _, cmd) in processes().items()
                            if ppid == v.pid and "vistrel-idb-hid.py" in cmd]
                stuck = wait_for(scripts, what="the live-drag script")[0]
                os.kill(stuck, signal.SIGSTOP)
                try:
                    # Far more moves than its pipe holds, on more connections than vistrel has
                    # threads for blocking work.
                    def moves():
                        conn = http.client.HTTPConnection("127.0.0.1", v.port, timeout=60)
                        for i in range(200):
                            body = json.dumps({"action": "move", "x": 0.5, "y": (i % 100) / 100})
                            conn.request("POST", "/input", body=body,
                                         headers={"Content-Type": "application/json"})
                            conn.getresponse().read()
                        conn.close()
                    senders = [threading.Thread(target=moves, daemon=True) for _ in range(40)]
                    for t in senders:
                        t.start()
                    for t in senders:
                        t.join(timeout=120)
                    self.assertFalse(any(t.is_alive() for t in senders), "moves still waiting")
                    # Other input and a screenshot are answered while the script stays stopped.
                    self.assertEqual(v.post_json("/input", {"action": "key", "key": "return"})[0], 204)
                    self.assertEqual(v.get("/screenshot.png", timeout=30)[0], 200)
                    v.wait_log("hid stream (move): the live-drag script took no input for 250 ms")
                    # The next press ends it and starts a fresh one.
                    self.assertEqual(v.post_json("/input", {"action": "down", "x": 0.5, "y": 0.5})[0], 204)
                    fresh = wait_for(lambda: [p for p in scripts() if p != stuck], what="a fresh script")
                    self.assertTrue(fresh)
                    self.assertEqual(processes().get(stuck, (0, "gone"))[1] in ("gone", "Z"), True)
                finally:
                    try:
                        os.kill(stuck, signal.SIGCONT)
                    except ProcessLookupError:
                        pass


if __name__ == "__main__":
    unittest.main()
