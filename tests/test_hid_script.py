"""The live-drag script under python3 with the stand-in fb-idb package, as installed by
tools/devsim/install-fbidb: lines in, touch events out (read from the stand-in's record)."""
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ.get("VISTREL_SOURCE") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(SOURCE, "tools", "vistrel", "input", "hid_drag.py")
INSTALL = os.path.join(SOURCE, "tools", "devsim", "install-fbidb")
UDID = "HID-TEST-UDID"
DEADLINE = 30.0  # seconds; generous, nothing here is timed


def wait_for(cond, what):
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError(f"timed out waiting for {what}")


class Script:
    """One run of the script; feed() hands a line over once the previous one has been handled."""

    def __init__(self, home, damp="1.000", time_scale="0"):
        self.record = os.path.join(home, f"record-{time.monotonic_ns()}.jsonl")
        env = dict(os.environ, HOME=home, FBIDB_RECORD=self.record, FBIDB_TIME_SCALE=time_scale)
        env.pop("PYTHONPATH", None)
        python = os.path.join(home, ".local", "pipx", "venvs", "fb-idb", "bin", "python")
        self.proc = subprocess.Popen([python, SCRIPT, UDID, "/opt/x/idb_companion", damp],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=env)
        wait_for(lambda: self.kinds().count("open"), "the client to open")

    def entries(self):
        try:
            with open(self.record, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def kinds(self):
        return [e["kind"] for e in self.entries()]

    def events(self):
        return [e for e in self.entries() if e["kind"] in ("press", "swipe")]

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def settle(self):
        before = self.kinds().count("settled")
        self.proc.send_signal(signal.SIGUSR1)
        wait_for(lambda: self.kinds().count("settled") > before, "the script to settle")

    def feed(self, line):
        self.send(line)
        self.settle()

    def close(self):
        self.proc.stdin.close()
        try:
            rc = self.proc.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise
        err = self.proc.stderr.read().decode()
        self.proc.stderr.close()
        return rc, err


def press(direction, x, y):
    return ("press", direction, x, y)


def swipe(x1, y1, x2, y2, lo, hi):
    return ("swipe", x1, y1, x2, y2, lo, hi)


def matches(event, want):
    if want[0] == "press":
        return (event["kind"], event["direction"], event["x"], event["y"]) == want
    _, x1, y1, x2, y2, lo, hi = want
    return (event["kind"] == "swipe"
            and (event["x1"], event["y1"], event["x2"], event["y2"]) == (x1, y1, x2, y2)
            and lo - 1e-9 <= event["duration"] <= hi + 1e-9)


LIVE = (0.016, 0.28)  # a segment's playback bounds
PAUSE = "pause"  # a line of its own: wait long enough for the next segment to reach 0.28 s
HOLD = "hold"  # a line of its own: keep the finger where it is for longer than a hold takes


def later(seconds):
    """A line of its own: the next line goes `seconds` after the one before was handled."""
    return ("later", seconds)


def still(seconds):
    """A line of its own: the finger stays where it is for `seconds`, then the script settles."""
    return ("still", seconds)


# (name, damping, lines, events expected)
CASES = [
    ("vertical drag plays 14-point segments and drops the lift's short tail", "1.000",
     ["D 100 100", "M 100 105", "M 100 110", "M 100 120", "U 100 124"],
     [swipe(100, 100, 100, 120, *LIVE)]),
    ("vertical lift far enough from the last point adds a final segment", "1.000",
     ["D 100 100", "M 100 130", "U 100 160"],
     [swipe(100, 100, 100, 130, *LIVE), swipe(100, 130, 100, 160, *LIVE)]),
    ("horizontal drag waits for the lift and is slowed by the damping", "2.000",
     ["D 100 100", "M 140 105", "M 180 110", "U 200 110"],
     [swipe(100, 100, 200, 110, 0.44, 0.44)]),
    ("horizontal release lasts at least 0.22 s at damping 1", "1.000",
     ["D 100 100", "M 140 105", "M 180 110", "U 200 110"],
     [swipe(100, 100, 200, 110, 0.22, 0.28)]),
    ("a diagonal drag counts as vertical and plays live", "1.000",
     ["D 100 100", "M 120 120"],
     [swipe(100, 100, 120, 120, *LIVE)]),
    ("press and lift without a move tap at the lift point", "1.000",
     ["D 100 100", "U 101 101"],
     [press("down", 101, 101), press("up", 101, 101)]),
    ("a tap line taps at its point", "1.000",
     ["T 50 60"],
     [press("down", 50, 60), press("up", 50, 60)]),
    ("a short horizontal drag plays nothing at all", "1.000",
     ["D 100 100", "M 105 100", "U 110 100"],
     []),
    ("moves after a lost press play nothing", "1.000",
     ["M 100 130", "U 100 160"],
     []),
    ("lines that are not one event are skipped", "1.000",
     ["D 100 100", "X 1 2", "D 1", "D 1 2 3", "", "M abc 5", "M nan 5", "M 100 130"],
     [swipe(100, 100, 100, 130, *LIVE)]),
    ("the first segment after a long pause lasts the longest playback", "1.000",
     [PAUSE, "D 100 100", "M 100 200"],
     [swipe(100, 100, 100, 200, 0.28, 0.28)]),
    ("live segments last the finger's time times the damping", "0.100",
     [PAUSE, "D 100 100", "M 100 200"],
     [swipe(100, 100, 100, 200, 0.05, 0.27)]),
    ("a finger held still presses at once and lifts at the lift", "1.000",
     ["D 100 100", "M 104 103", HOLD, "U 106 104"],
     [press("down", 100, 100), press("up", 106, 104)]),
    ("a held finger's moves move the pressed finger, in any direction", "1.000",
     ["D 100 100", HOLD, "M 150 100", "M 150 180", "U 152 180"],
     [press("down", 100, 100), press("down", 150, 100), press("down", 150, 180), press("up", 152, 180)]),
    ("a finger that moves away first is never held", "1.000",
     ["D 100 100", "M 100 130", HOLD, "U 100 131"],
     [swipe(100, 100, 100, 130, *LIVE)]),
    ("a still press lifted at 0.3 s is a tap", "1.000",
     ["D 100 100", later(0.3), "U 101 101"],
     [press("down", 101, 101), press("up", 101, 101)]),
    ("a still press is held from half a second on", "1.000",
     ["D 100 100", still(0.6), "U 101 101"],
     [press("down", 100, 100), press("up", 101, 101)]),
    ("a new press lifts a held finger whose lift was lost", "1.000",
     ["D 100 100", HOLD, "D 50 60", "U 50 60"],
     [press("down", 100, 100), press("up", 100, 100), press("down", 50, 60), press("up", 50, 60)]),
]


class HidScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = cls.enterClassContext(
            tempfile.TemporaryDirectory(prefix="hid-script-", ignore_cleanup_errors=True))
        for _ in range(2):  # installing again must leave a working interpreter
            subprocess.run([INSTALL, cls.home], check=True)

    def test_line_sequences(self):
        for name, damp, lines, want in CASES:
            with self.subTest(name):
                script = Script(self.home, damp)
                for line in lines:
                    if line == PAUSE:
                        time.sleep(0.5)
                    elif line == HOLD:
                        time.sleep(0.8)
                        script.settle()
                    elif isinstance(line, tuple):
                        kind, seconds = line
                        time.sleep(seconds)
                        if kind == "still":
                            script.settle()
                    else:
                        script.feed(line)
                got = script.events()
                rc, err = script.close()
                self.assertEqual(rc, 0, err)
                self.assertEqual(len(got), len(want), got)
                for event, expected in zip(got, want):
                    self.assertTrue(matches(event, expected), (event, expected))

    def test_moves_during_a_playing_segment_collapse_into_the_newest(self):
        script = Script(self.home, time_scale="10")
        time.sleep(0.5)
        script.feed("D 100 100")
        script.send("M 100 200")
        wait_for(script.events, "the first segment")  # 2.8 s of playing start now
        for y in (230, 260, 300):
            script.send(f"M 100 {y}")
        script.settle()
        got = script.events()
        rc, err = script.close()
        self.assertEqual(rc, 0, err)
        self.assertEqual([(e["y1"], e["y2"]) for e in got], [(100, 200), (200, 300)])
        # The client asked for the second segment only after playing the first.
        self.assertGreaterEqual(got[1]["t"] - got[0]["t"], 0.28 * 10)

    def test_a_held_finger_is_lifted_when_the_input_ends(self):
        script = Script(self.home)
        script.feed("D 100 100")
        time.sleep(0.8)
        script.settle()
        rc, err = script.close()
        self.assertEqual(rc, 0, err)
        self.assertEqual([(e["direction"], e["x"], e["y"]) for e in script.events()],
                         [("down", 100, 100), ("up", 100, 100)])

    def test_the_device_screen_gets_the_touches(self):
        device = os.path.join(self.home, "Library", "Developer", "CoreSimulator", "Devices", UDID)
        os.makedirs(device)
        try:
            script = Script(self.home)
            for line in ["D 10 20", "U 10 20", "D 100 100", "M 100 150"]:
                script.feed(line)
            rc, err = script.close()
            self.assertEqual(rc, 0, err)
            with open(os.path.join(device, "touches.jsonl"), encoding="utf-8") as f:
                lines = [json.loads(line) for line in f]
        finally:
            shutil.rmtree(device)
        self.assertEqual(lines[:2], [{"kind": "press", "direction": "down", "x": 10, "y": 20},
                                     {"kind": "press", "direction": "up", "x": 10, "y": 20}])
        self.assertEqual(len(lines), 3)
        self.assertEqual({k: lines[2][k] for k in ("kind", "x1", "y1", "x2", "y2")},
                         {"kind": "swipe", "x1": 100, "y1": 100, "x2": 100, "y2": 150})
        self.assertGreaterEqual(lines[2]["duration"], 0.016)


if __name__ == "__main__":
    unittest.main()
