"""The device controls of /input, /screenshot.png and /ui against the real vistrel on a devsim
device: each action reaches the device as the command it stands for (idb's keys and buttons,
simctl's openurl, appearance and pasteboard), bad values are refused before anything runs, a
screenshot is a full-size PNG of which concurrent requests share one shot, and /ui is the
screen's accessibility tree, or 503 with idb's word when idb fails or is missing."""

import json
import os
import struct
import tempfile
import threading
import time
import unittest

from harness import TOOLS, Device, Vistrel, read_jsonl, wait_for

UDID = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15"

# A named key and the HID usage code idb presses for it.
KEY_CODES = {"return": "40", "delete": "42", "tab": "43", "escape": "41", "right": "79",
             "left": "80", "down": "81", "up": "82", "space": "44"}
# A hardware button's name in a body and in idb's arguments.
BUTTONS = {"lock": "LOCK", "side": "SIDE_BUTTON", "siri": "SIRI", "apple_pay": "APPLE_PAY"}

# (body, the idb arguments or the simctl arguments and standard input it must run)
ACTIONS = [
    *[({"action": "key", "key": key}, ("idb", ["ui", "key", code])) for key, code in KEY_CODES.items()],
    *[({"action": "button", "button": name}, ("idb", ["ui", "button", idb_name]))
      for name, idb_name in BUTTONS.items()],
    ({"action": "openurl", "url": "https://example.com/a?b=c&d=-e#f"},
     ("simctl", ["openurl", UDID, "https://example.com/a?b=c&d=-e#f"])),
    ({"action": "openurl", "url": "myapp://item/7"}, ("simctl", ["openurl", UDID, "myapp://item/7"])),
    ({"action": "appearance", "mode": "dark"}, ("simctl", ["ui", UDID, "appearance", "dark"])),
    ({"action": "appearance", "mode": "light"}, ("simctl", ["ui", UDID, "appearance", "light"])),
    ({"action": "paste", "text": "two\nlines; $(not a shell) 'é'"},
     ("simctl", ["pbcopy", UDID], "two\nlines; $(not a shell) 'é'")),
    ({"action": "paste", "text": "x" * 16384}, ("simctl", ["pbcopy", UDID], "x" * 16384)),
]

# (body, status, message): nothing runs for any of them.
REFUSED = [
    ({"action": "key", "key": "enter"}, 400, "unknown key"),
    ({"action": "key"}, 400, "unknown key"),
    ({"action": "key", "key": 40}, 400, "bad json"),
    ({"action": "appearance", "mode": "auto"}, 400, "appearance mode"),
    ({"action": "appearance"}, 400, "appearance mode"),
    ({"action": "openurl", "url": "/relative"}, 400, "absolute"),
    ({"action": "openurl", "url": "example.com"}, 400, "absolute"),
    ({"action": "openurl", "url": "--help"}, 400, "absolute"),
    ({"action": "openurl", "url": "https://x/\r\nHost: y"}, 400, "control character"),
    ({"action": "openurl", "url": "https://x/\u0085"}, 400, "control character"),
    ({"action": "openurl", "url": "https://x/" + "a" * 2040}, 400, "url too long"),
    ({"action": "paste", "text": "x" * 16385}, 413, "text too long"),
    ({"action": "paste", "text": "a\u0000b"}, 400, "NUL"),
]


def commands(dev):
    """Every command the device received, in order of arrival per tool."""
    idb = [("idb", c["argv"]) for c in dev.idb_commands() if c["argv"][:1] == ["ui"]]
    simctl = [("simctl", c["argv"], c["stdin"]) if "stdin" in c else ("simctl", c["argv"])
              for c in read_jsonl(os.path.join(dev.dir, "simctl-commands.jsonl"))]
    return idb, simctl


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:16]
    assert data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def png_shots(dev):
    return [s for s in read_jsonl(os.path.join(dev.dir, "shots.jsonl")) if s["type"] == "png"]


class Actions(unittest.TestCase):
    def test_each_action_runs_its_command_and_refusals_run_nothing(self):
        with Device() as dev, Vistrel(dev) as v:
            for body, want in ACTIONS:
                before = commands(dev)
                status, _, reply = v.post_json("/input", body)
                self.assertEqual((status, reply), (204, b""), body)
                idb, simctl = commands(dev)
                new = idb[len(before[0]):] + simctl[len(before[1]):]
                self.assertEqual(new, [want], body)
            self.assertNotIn("] failed", v.log())
            state = dev.state()
            self.assertEqual((state["appearance"], state["pasteboard"], state["last_url"]),
                             ("light", "x" * 16384, "myapp://item/7"))

            everything = commands(dev)
            for body, status, message in REFUSED:
                got, _, reply = v.post_json("/input", body)
                self.assertEqual(got, status, body)
                self.assertIn(message, reply.decode(), body)
            self.assertEqual(v.post_json("/input", {"action": "paste", "text": "x"},
                                         headers={"Origin": "http://evil.example"})[:3:2],
                             (403, b"cross-origin request refused\n"))
            self.assertEqual(commands(dev), everything)

    def test_a_failing_simctl_is_logged_and_the_reply_is_still_204(self):
        with Device() as dev, Vistrel(dev, udid="NO-SUCH-DEVICE") as v:
            self.assertEqual(v.post_json("/input", {"action": "openurl", "url": "https://x/"})[0], 204)
            v.wait_log("simctl [openurl NO-SUCH-DEVICE https://x/] failed: exit status 1 (Invalid device: NO-SUCH-DEVICE)")


class Screenshot(unittest.TestCase):
    def test_a_full_size_png_named_for_the_device_and_shared_by_concurrent_requests(self):
        with Device(name='Dev "Q"/1') as dev, Vistrel(dev) as v:
            open(os.path.join(dev.dir, "shots.jsonl"), "w").close()
            hold = os.path.join(dev.dir, "hold-screenshot")
            open(hold, "w").close()
            replies = []

            def fetch():
                replies.append(v.get("/screenshot.png"))

            first = threading.Thread(target=fetch)
            first.start()
            wait_for(lambda: png_shots(dev), what="the first shot to start")
            second = threading.Thread(target=fetch)
            second.start()
            # The second request has nothing to show that it is waiting; give it time to arrive.
            time.sleep(1.0)
            os.remove(hold)
            first.join(timeout=60)
            second.join(timeout=60)

            self.assertEqual(len(png_shots(dev)), 1)
            self.assertEqual(len(replies), 2)
            (s1, h1, b1), (s2, h2, b2) = replies
            self.assertEqual((s1, s2), (200, 200))
            self.assertEqual(b1, b2)
            self.assertEqual(png_size(b1), (1179, 2556))
            self.assertEqual(h1["content-type"], "image/png")
            self.assertEqual(h1["cache-control"], "no-store")
            self.assertRegex(h1["content-disposition"],
                             r'^attachment; filename="Dev _Q__1 \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png"$')
            # The screen as it is now: a later request takes a new shot.
            self.assertEqual(v.get("/screenshot.png")[0], 200)
            self.assertEqual(len(png_shots(dev)), 2)
            self.assertEqual(v.request("HEAD", "/screenshot.png")[0], 200)
            self.assertEqual(v.post_json("/screenshot.png", {})[0], 405)

    def test_requests_waiting_for_a_slow_shot_hold_up_no_input_and_are_bounded(self):
        with Device() as dev, Vistrel(dev) as v:
            open(os.path.join(dev.dir, "shots.jsonl"), "w").close()
            hold = os.path.join(dev.dir, "hold-screenshot")
            open(hold, "w").close()
            replies, lock = [], threading.Lock()

            def fetch():
                reply = v.get("/screenshot.png", timeout=120)
                with lock:
                    replies.append(reply)

            try:
                fetchers = [threading.Thread(target=fetch) for _ in range(50)]
                for t in fetchers:
                    t.start()
                wait_for(lambda: png_shots(dev), what="the shot to start")
                # Those past the bound of waiters are told at once to come back.
                busy = wait_for(lambda: [r for r in replies if r[0] == 503], what="the refused")
                self.assertEqual(busy[0][1]["retry-after"], "1")
                # Input goes on while the shot hangs.
                self.assertEqual(v.post_json("/input", {"action": "key", "key": "return"})[0], 204)
                self.assertTrue(os.path.exists(hold), "the shot ended before the input was done")
            finally:
                os.remove(hold)
            for t in fetchers:
                t.join(timeout=120)
            statuses = sorted(r[0] for r in replies)
            self.assertEqual(statuses, [200] * 8 + [503] * 42)
            self.assertEqual(len(png_shots(dev)), 1)

    def test_a_shot_is_served_only_as_a_png_of_the_devices_size_and_never_left_behind(self):
        with Device() as dev, tempfile.TemporaryDirectory() as d:
            # A simctl that does as `mode` says for PNG screenshots, and as devsim's otherwise.
            mode = os.path.join(d, "mode")
            small = os.path.join(d, "small.png")
            with open(small, "wb") as f:
                f.write(b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\n\x00\x00\x00\n"
                        b"\x08\x02\x00\x00\x00\x02PX\xea")
            simctl, xcrun = os.path.join(d, "simctl"), os.path.join(d, "xcrun")
            real = os.path.join(TOOLS, "simctl")
            with open(simctl, "w") as f:
                f.write(f"""#!/bin/sh
case "$*" in *--type=png*) ;; *) exec {real} "$@";; esac
for path; do :; done
case "$(cat {mode})" in
  real) exec {real} "$@";;
  nothing) exit 0;;
  signature) printf '\\211PNG\\r\\n\\032\\n' > "$path";;
  small) cat {small} > "$path";;
esac
""")
            with open(xcrun, "w") as f:
                f.write(f'#!/bin/sh\n[ "$1" = "-f" ] && echo {simctl} && exit 0\nexec {os.path.join(TOOLS, "xcrun")} "$@"\n')
            for path in (simctl, xcrun):
                os.chmod(path, 0o755)
            with Vistrel(dev, xcrun=xcrun) as v:
                run = os.path.join(dev.tmp, next(e for e in os.listdir(dev.tmp) if e.startswith("vistrel-")))
                # (what simctl does, the answer): a shot that wrote nothing must not serve the
                # one before it.
                for how, status, message in [
                    ("real", 200, None),
                    ("nothing", 503, b"screenshot: simctl wrote no image\n"),
                    ("signature", 503, b"screenshot: simctl wrote no PNG image\n"),
                    ("small", 503, b"screenshot: simctl wrote an image of 10x10, not the device's "
                                   b"1179x2556\n"),
                    ("real", 200, None),
                ]:
                    with self.subTest(how):
                        with open(mode, "w") as f:
                            f.write(how)
                        got, _, body = v.get("/screenshot.png")
                        self.assertEqual(got, status)
                        if message:
                            self.assertEqual(body, message)
                        else:
                            self.assertEqual(png_size(body), (1179, 2556))
                        self.assertNotIn("screenshot.png", os.listdir(run))

    def test_a_failed_shot_is_503(self):
        with Device() as dev, Vistrel(dev, udid="NO-SUCH-DEVICE") as v:
            status, headers, body = v.get("/screenshot.png")
            self.assertEqual((status, body), (503, b"screenshot failed: exit status 1\n"))
            self.assertTrue(headers["content-type"].startswith("text/plain"))


class Ui(unittest.TestCase):
    def test_the_tree_is_what_the_device_draws_in_points_and_on_the_picture(self):
        with Device() as dev, Vistrel(dev) as v:
            self.assertEqual(v.post_json("/input", {"action": "text", "text": "typed"})[0], 204)
            self.assertEqual(v.post_json("/input", {"action": "button", "button": "home"})[0], 204)
            status, headers, body = v.get("/ui")
            self.assertEqual(status, 200)
            self.assertEqual((headers["content-type"], headers["cache-control"]),
                             ("application/json", "no-store"))
            tree = json.loads(body)
            self.assertEqual({k: tree[k] for k in ("device", "orientation", "screen")},
                             {"device": {"width": 393, "height": 852}, "orientation": "portrait",
                              "screen": {"width": 393, "height": 852}})
            by_id = {e["identifier"]: e for e in tree["elements"]}
            self.assertEqual(tree["elements"][0]["type"], "Application")
            self.assertEqual(sorted(i for i in by_id if i and i.startswith("icon-")),
                             sorted(f"icon-{chr(65 + i)}" for i in range(16)))
            a = by_id["icon-A"]
            self.assertEqual((a["type"], a["label"], a["value"]), ("Button", "A", None))
            for key, extent in (("x", 393), ("width", 393), ("y", 852), ("height", 852)):
                self.assertAlmostEqual(a["norm"][key], a["frame"][key] / extent, places=4)
            self.assertEqual((by_id["text-field"]["type"], by_id["text-field"]["value"]),
                             ("TextField", "typed"))
            self.assertEqual((by_id["home-count"]["label"], by_id["home-count"]["value"]),
                             ("Home \u00d71", "1"))
            self.assertEqual(v.request("HEAD", "/ui")[0], 200)
            self.assertEqual(v.post_json("/ui", {})[0], 405)
            self.assertIn(["ui", "describe-all"], [c["argv"] for c in dev.idb_commands()])

    def test_a_failing_or_missing_idb_is_503_with_its_message(self):
        with Device() as dev, Vistrel(dev) as v:
            dev.set(idb_fail_with="SimulatorBridge went away")
            status, headers, body = v.get("/ui")
            self.assertEqual((status, body), (503, b"idb ui describe-all failed: exit status 1 "
                                                   b"(SimulatorBridge went away)\n"))
            self.assertTrue(headers["content-type"].startswith("text/plain"))
            v.wait_log("idb [ui describe-all] failed: exit status 1 (SimulatorBridge went away)")
        with Device() as dev, Vistrel(dev, idb="/nonexistent/idb") as v:
            status, _, body = v.get("/ui")
            self.assertEqual(status, 503)
            self.assertTrue(body.startswith(b"idb not found: the accessibility tree needs idb "
                                            b"(brew install idb-companion, pipx install fb-idb): "),
                            body)


if __name__ == "__main__":
    unittest.main()
