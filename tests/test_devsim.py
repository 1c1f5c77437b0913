#!/usr/bin/env python3
"""Process tests of devsim, the stand-in simulator toolchain: each test runs the real binary
and its tool links against a device set in a temporary HOME."""

import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

SOURCE = os.environ.get("VISTREL_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VISTREL_BUILD", os.path.join(SOURCE, "build"))
DEVSIM = os.path.join(BUILD, "bin", "devsim")
TOOLS = os.path.join(BUILD, "bin", "devsim-tools")
UDID = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15"
DEADLINE = 30  # seconds; generous, only there so a broken build cannot hang the run


def jpeg_size(data):
    """(width, height) from the first start-of-frame marker of a JPEG."""
    assert data[:2] == b"\xff\xd8", "not a JPEG (no SOI)"
    i = 2
    while i + 4 <= len(data):
        assert data[i] == 0xFF, f"no marker at {i}"
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no SOF marker")


def orientation_message(orientation, port=0x1234):
    msg = bytearray(108)
    struct.pack_into("<IIIIII", msg, 0, 0x13, 108, port, 0, 0, 123)
    struct.pack_into("<I", msg, 24, 0x00020032)
    struct.pack_into("<II", msg, 72, 4, orientation)
    return msg


class DevsimCase(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="devsim-test-")
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("IDB_UDID", None)
        self.env.pop("DEVELOPER_DIR", None)
        self.children = []
        self.devsim("create")

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
            child.wait(DEADLINE)
            for stream in (child.stdout, child.stderr):
                if stream:
                    stream.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def run_tool(self, tool, *args, env=None, check=True, timeout=DEADLINE):
        res = subprocess.run([os.path.join(TOOLS, tool), *args], env=env or self.env,
                             capture_output=True, timeout=timeout)
        if check:
            self.assertEqual(res.returncode, 0, f"{tool} {args}: {res.stderr.decode()}")
        return res

    def devsim(self, *args, check=True):
        res = subprocess.run([DEVSIM, *args], env=self.env, capture_output=True, timeout=DEADLINE)
        if check:
            self.assertEqual(res.returncode, 0, f"devsim {args}: {res.stderr.decode()}")
        return res

    def device_dir(self, udid=UDID):
        return os.path.join(self.home, "Library/Developer/CoreSimulator/Devices", udid)

    def state(self):
        return json.loads(self.devsim("state").stdout)

    def lines(self, name):
        path = os.path.join(self.device_dir(), name)
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def screenshot(self, udid=UDID):
        path = os.path.join(self.home, "shot.jpg")
        self.run_tool("simctl", "io", udid, "screenshot", "--type=jpeg", path)
        with open(path, "rb") as f:
            return f.read()

    def idb(self, *args, check=True, timeout=DEADLINE, **env):
        e = dict(self.env, IDB_UDID=UDID, **env)
        return self.run_tool("idb", *args, env=e, check=check, timeout=timeout)

    def start(self, argv, **kw):
        child = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, **kw)
        self.children.append(child)
        return child


class Screenshot(DevsimCase):
    def test_is_a_portrait_jpeg_of_the_device_size_in_both_orientations(self):
        for orientation in ("1", "4"):
            with self.subTest(orientation=orientation):
                self.devsim("set", f"orientation={orientation}")
                shot = self.screenshot()
                self.assertEqual(jpeg_size(shot), (1179, 2556))
                self.assertEqual(shot[-2:], b"\xff\xd9")

    def test_frames_are_identical_until_the_clock_or_the_state_moves(self):
        self.devsim("set", "time=10:00:00")
        first = self.screenshot()
        self.assertEqual(self.screenshot(), first, "two shots of one frozen second differ")
        changes = [
            ("clock", lambda: self.devsim("set", "time=10:00:01")),
            ("tap", lambda: self.idb("ui", "tap", "100", "300")),
            ("swipe", lambda: self.idb("ui", "swipe", "50", "700", "300", "200", "--duration", "0.25")),
            ("text", lambda: self.idb("ui", "text", "hi")),
            ("home", lambda: self.idb("ui", "button", "HOME")),
            ("rotation", lambda: self.devsim("set", "orientation=4")),
        ]
        previous = first
        for name, change in changes:
            with self.subTest(change=name):
                change()
                shot = self.screenshot()
                self.assertNotEqual(shot, previous, f"{name} left the frame unchanged")
                previous = shot

    def test_running_clock_moves_the_frame(self):
        first = self.screenshot()
        deadline = time.monotonic() + DEADLINE
        while self.screenshot() == first:
            self.assertLess(time.monotonic(), deadline, "frame never changed with a running clock")
            time.sleep(0.2)

    def test_unknown_udid_fails_with_the_simulator_message(self):
        path = os.path.join(self.home, "none.jpg")
        res = self.run_tool("simctl", "io", "NOPE", "screenshot", "--type=jpeg", path, check=False)
        self.assertEqual(res.returncode, 1)
        self.assertIn(b"Invalid device: NOPE", res.stderr)
        self.assertFalse(os.path.exists(path))


class Listing(DevsimCase):
    def test_xcrun_finds_the_simctl_link(self):
        res = self.run_tool("xcrun", "-f", "simctl")
        self.assertEqual(res.stdout.decode(), os.path.join(TOOLS, "simctl") + "\n")
        self.assertNotEqual(self.run_tool("xcrun", "-f", "clang", check=False).returncode, 0)

    def test_list_devices_names_every_device_with_its_state(self):
        self.devsim("create", "--udid", "AAAA-1", "--name", "iPad Air")
        self.start([DEVSIM, "boot"], stderr=subprocess.DEVNULL)
        self.wait_for(lambda: self.listed()[UDID]["state"] == "Booted")
        devices = self.listed()
        self.assertEqual(set(devices), {UDID, "AAAA-1"})
        devices[UDID].pop("dataPath", None)
        self.assertEqual(devices[UDID], {"name": "iPhone 15 Pro", "udid": UDID, "state": "Booted",
                                         "isAvailable": True})
        self.assertEqual((devices["AAAA-1"]["name"], devices["AAAA-1"]["state"]), ("iPad Air", "Shutdown"))

    def listed(self):
        out = json.loads(self.run_tool("xcrun", "simctl", "list", "devices", "-j").stdout)
        self.assertEqual(list(out["devices"]), ["com.apple.CoreSimulator.SimRuntime.iOS-17-0"])
        return {d["udid"]: d for d in out["devices"]["com.apple.CoreSimulator.SimRuntime.iOS-17-0"]}

    def wait_for(self, cond):
        deadline = time.monotonic() + DEADLINE
        while not cond():
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)


class Idb(DevsimCase):
    def test_describe_reports_the_screen_and_every_call_is_recorded(self):
        res = self.idb("describe", "--json", DEVELOPER_DIR="/opt/Xcode/Developer")
        desc = json.loads(res.stdout)
        self.assertEqual(desc["udid"], UDID)
        self.assertEqual(desc["screen_dimensions"], {"width": 1179, "height": 2556, "density": 3.0,
                                                     "width_points": 393, "height_points": 852})
        self.idb("kill")
        self.assertEqual(self.lines("idb-commands.jsonl"), [
            {"argv": ["describe", "--json"], "IDB_UDID": UDID, "DEVELOPER_DIR": "/opt/Xcode/Developer"},
            {"argv": ["kill"], "IDB_UDID": UDID, "DEVELOPER_DIR": None},
        ])

    def test_ui_commands_change_the_device(self):
        self.idb("ui", "tap", "120", "340")
        self.idb("ui", "swipe", "10", "20", "30", "40", "--duration", "0.25")
        self.idb("ui", "text", "hello ")
        self.idb("ui", "text", "--", "-world")
        self.idb("ui", "button", "HOME")
        self.idb("ui", "button", "--", "HOME")
        self.assertEqual(self.lines("touches.jsonl"), [
            {"kind": "tap", "x": 120, "y": 340},
            {"kind": "swipe", "x1": 10, "y1": 20, "x2": 30, "y2": 40, "duration": 0.25},
            {"kind": "text", "text": "hello "},
            {"kind": "text", "text": "-world"},
            {"kind": "button", "name": "HOME"},
            {"kind": "button", "name": "HOME"},
        ])
        state = self.state()
        self.assertEqual((state["text"], state["home_presses"]), ("hello -world", 2))

    def test_concurrent_commands_lose_no_update(self):
        with ThreadPoolExecutor(8) as pool:
            list(pool.map(lambda _: self.idb("ui", "text", "a"), range(24)))
        self.assertEqual(self.state()["text"], "a" * 24)
        self.assertEqual(len(self.lines("touches.jsonl")), 24)

    def test_bad_arguments_fail_and_change_nothing(self):
        cases = [
            ["ui", "tap", "1"],
            ["ui", "tap", "x", "2"],
            ["ui", "swipe", "1", "2", "3"],
            ["ui", "swipe", "1", "2", "3", "4", "--duration", "soon"],
            ["ui", "text"],
            ["ui", "text", "a", "b"],
            ["ui", "button", "VOLUME"],
            ["ui", "tap", "1", "2", "--force"],
            ["ui", "wiggle"],
            ["frobnicate"],
        ]
        for args in cases:
            with self.subTest(args=args):
                res = self.idb(*args, check=False)
                self.assertEqual(res.returncode, 1)
                self.assertTrue(res.stderr.strip())
        self.assertEqual(self.lines("touches.jsonl"), [])
        self.assertEqual((self.state()["text"], self.state()["home_presses"]), ("", 0))

    def test_missing_or_unknown_target_fails(self):
        for env in ({}, {"IDB_UDID": "NOT-A-DEVICE"}):
            with self.subTest(env=env):
                e = dict(self.env, **env)
                res = self.run_tool("idb", "ui", "tap", "1", "2", env=e, check=False)
                self.assertEqual(res.returncode, 1)
                self.assertIn(b"No target with udid", res.stderr)

    def test_injected_failure_and_hang(self):
        self.devsim("set", "idb_fail_with=SimulatorKit is required")
        res = self.idb("ui", "tap", "1", "2", check=False)
        self.assertEqual((res.returncode, res.stderr), (1, b"SimulatorKit is required\n"))
        self.idb("kill")  # stopping companions works whatever the companion's trouble
        self.devsim("set", "idb_fail_count=1")
        self.assertEqual(self.idb("ui", "tap", "1", "2", check=False).returncode, 1)
        self.idb("ui", "tap", "3", "4")
        self.assertEqual(self.lines("touches.jsonl"), [{"kind": "tap", "x": 3, "y": 4}])

        self.devsim("set", "idb_fail_with=", "idb_hang=true")
        with self.assertRaises(subprocess.TimeoutExpired):
            self.idb("ui", "tap", "5", "6", timeout=1.5)
        self.idb("describe", "--json")


class Boot(DevsimCase):
    def boot(self):
        child = self.start([DEVSIM, "boot"], stderr=subprocess.PIPE)
        port = os.path.join(self.device_dir(), "PurpleWorkspacePort")
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(port):
            self.assertIsNone(child.poll(), "boot ended early")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        return child

    def send(self, msg):
        # The socket is addressed relative to the device folder: its full path under a temporary
        # HOME is longer than a Unix socket address may be.
        here = os.getcwd()
        os.chdir(self.device_dir())
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
                s.sendto(bytes(msg), "PurpleWorkspacePort")
        finally:
            os.chdir(here)

    def port_log(self):
        path = os.path.join(self.device_dir(), "port-messages.log")
        with open(path) as f:
            return f.read().split()

    def wait_log(self, count):
        deadline = time.monotonic() + DEADLINE
        while not os.path.exists(os.path.join(self.device_dir(), "port-messages.log")) \
                or len(self.port_log()) < count:
            self.assertLess(time.monotonic(), deadline, "boot did not log the message")
            time.sleep(0.05)

    def test_orientation_messages(self):
        child = self.boot()
        bad = []
        for name, edit in [("short", lambda m: m[:100]),
                           ("long", lambda m: m + b"\0\0\0\0"),
                           ("header bits", lambda m: struct.pack_into("<I", m, 0, 0x1513) or m),
                           ("message id", lambda m: struct.pack_into("<I", m, 20, 124) or m),
                           ("body word", lambda m: struct.pack_into("<I", m, 24, 0x00010032) or m),
                           ("count", lambda m: struct.pack_into("<I", m, 72, 3) or m),
                           ("orientation 2", lambda m: struct.pack_into("<I", m, 76, 2) or m),
                           ("stray byte", lambda m: m.__setitem__(40, 1) or m)]:
            bad.append(edit(orientation_message(4)))
        for msg in bad:
            self.send(msg)
        self.wait_log(len(bad))
        self.assertEqual(self.state()["orientation"], 1)

        good = orientation_message(4, port=0xDEADBEEF)
        self.send(good)
        self.wait_log(len(bad) + 1)
        self.assertEqual(self.state()["orientation"], 4)
        self.assertEqual(self.port_log(), [bytes(m).hex() for m in bad + [good]])
        self.send(orientation_message(1))
        self.wait_log(len(bad) + 2)
        self.assertEqual(self.state()["orientation"], 1)

        child.send_signal(signal.SIGTERM)
        self.assertEqual(child.wait(DEADLINE), 0)
        self.assertEqual(child.stderr.read().count(b"rejected message"), len(bad))
        self.assertFalse(os.path.exists(os.path.join(self.device_dir(), "PurpleWorkspacePort")))


if __name__ == "__main__":
    unittest.main()
