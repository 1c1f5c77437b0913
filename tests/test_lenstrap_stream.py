#!/usr/bin/env python3
"""Process tests of lenstrap's capture stream on X11: devsim windows on an X server of the test's
own, lenstrap's standard output parsed as frame records, its frames compared with devsim's own
picture of the same screen."""

import os
import re
import shutil
import signal
import subprocess
import threading
import time
import unittest

from test_lenstrap_list import DEADLINE, DEVSIM, LENSTRAP, UDID, LenstrapCase, Xvfb

BUILD = os.path.dirname(os.path.dirname(DEVSIM))
SIMCTL = os.path.join(BUILD, "bin", "devsim-tools", "simctl")
START = re.compile(r'sck: capturing "iPhone 15 Pro \u2013 iOS 17\.0" \(window (\d+), Simulator\) '
                   r'at (\d+)x(\d+) @ (\d+)fps')
STATS = re.compile(r"sck: (\d+) fps, ~(\d+)KB/frame")
# Mean difference per colour byte, at a quarter of the size, below which two JPEGs of one picture
# count as the same; devsim's screens of two devices differ by about 3.
SAME = 1.5
# Scaled up by the server and down again for the comparison, text edges blur a little more.
SAME_SCALED = 4.0
IPAD = "0B9E3C51-6D2A-4F7E-9A18-3C5D7E9F1A20"


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame marker."""
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i < len(data):
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    raise AssertionError("no start-of-frame marker")


def rgb(jpeg, size=None):
    """The image's pixels as RGB bytes (ImageMagick), resized to `size` first when given."""
    args = ["convert", "jpeg:-"] + (["-resize", "%dx%d!" % size] if size else []) + ["-depth", "8", "rgb:-"]
    return subprocess.run(args, input=jpeg, capture_output=True, check=True, timeout=DEADLINE).stdout


def mean_difference(a, b):
    assert len(a) == len(b)
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


class Capture:
    """A running lenstrap whose standard output is read as records on a thread, each frame kept
    with the time it arrived; standard error is kept line by line."""

    def __init__(self, case, *args, env=None):
        self.started = time.monotonic()
        self.proc = subprocess.Popen([LENSTRAP, *args], env=env or case.env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.frames, self.lines, self.trailing = [], [], b""
        self.cond = threading.Condition()
        self.threads = [threading.Thread(target=self._read_frames, daemon=True),
                        threading.Thread(target=self._read_lines, daemon=True)]
        for t in self.threads:
            t.start()

    def _read_frames(self):
        out = self.proc.stdout
        while True:
            head = out.read(4)
            if len(head) < 4:
                with self.cond:
                    self.trailing = head
                    self.cond.notify_all()
                return
            n = int.from_bytes(head, "big")
            body = out.read(n)
            with self.cond:
                if n == 0 or len(body) < n:
                    self.trailing = head + body
                    return
                self.frames.append((time.monotonic(), body))
                self.cond.notify_all()

    def _read_lines(self):
        for raw in self.proc.stderr:
            with self.cond:
                self.lines.append(raw.decode().rstrip("\n"))
                self.cond.notify_all()

    def wait(self, predicate, timeout=DEADLINE, what="condition"):
        with self.cond:
            if not self.cond.wait_for(predicate, timeout):
                raise AssertionError(f"timed out waiting for {what}; stderr: {self.lines}")

    def wait_frames(self, n):
        self.wait(lambda: len(self.frames) >= n, what=f"{n} frames")
        return self.frames[n - 1][1]

    def end(self):
        """Stops lenstrap (when still running) and returns its exit status and its lines."""
        if self.proc.poll() is None:
            self.proc.kill()
        status = self.proc.wait(DEADLINE)
        for t in self.threads:
            t.join(DEADLINE)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, self.lines


class Stream(LenstrapCase):
    def setUp(self):
        super().setUp()
        self.captures = []
        # A frozen clock keeps devsim's picture still, so a frame and a screenshot show the same.
        self.devsim("set", "clock=frozen", "time=09:41:00")

    def tearDown(self):
        for c in self.captures:
            c.end()
        super().tearDown()

    def window(self, *args, env=None):
        """Opens a devsim window (with `env`, else the test's) and returns (id, pid) once mapped."""
        proc = subprocess.Popen([DEVSIM, "window", *args], env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        self.windows.append(proc)
        line = proc.stdout.readline()
        self.assertTrue(line, f"devsim window {args} did not open")
        return int(line), proc.pid

    def devsim(self, *args):
        subprocess.run([DEVSIM, *args], env=self.env, check=True, capture_output=True, timeout=DEADLINE)

    def capture(self, *args, env=None):
        c = Capture(self, *args, env=env)
        self.captures.append(c)
        return c

    def screenshot(self):
        path = os.path.join(self.home, "shot.jpg")
        subprocess.run([SIMCTL, "io", UDID, "screenshot", "--type=jpeg", path], env=self.env,
                       check=True, capture_output=True, timeout=DEADLINE)
        with open(path, "rb") as f:
            return f.read()

    def test_first_frame_shows_the_window_as_records_with_nothing_else_on_stdout(self):
        win, _ = self.window()
        c = self.capture("--fps", "30", "--quality", "85")
        first = c.wait_frames(1)
        c.wait(lambda: any(START.fullmatch(l) for l in c.lines), what="the start line")
        self.assertEqual(START.fullmatch(c.lines[0]).groups(), (str(win), "1179", "2556", "30"))
        # The first frame comes within a second of the start, and shows the device's screen
        # itself, not the blank pixmap of a fresh redirect.
        self.assertLess(c.frames[0][0] - c.started, 1.0)
        self.assertEqual(jpeg_size(first), (1179, 2556))
        shot = self.screenshot()
        self.assertLess(mean_difference(rgb(first, (295, 639)), rgb(shot, (295, 639))), SAME)
        # A change of the device's screen shows in a later frame.
        self.devsim("set", "text=hello")
        changed = self.wait_changed(c, 1)
        self.assertGreater(mean_difference(rgb(changed, (295, 639)), rgb(first, (295, 639))), 0.1)
        self.assertLess(mean_difference(rgb(changed, (295, 639)), rgb(self.screenshot(), (295, 639))), SAME)
        status, _ = c.end()
        self.assertEqual(status, -signal.SIGKILL)
        self.assertEqual(c.trailing, b"", "bytes after the last record")

    def test_a_covered_window_is_captured_with_its_own_contents(self):
        subprocess.run([DEVSIM, "create", "--udid", IPAD, "--name", "iPad Air"], env=self.env,
                       check=True, capture_output=True)
        self.window()
        self.window(IPAD, "--class", "Cover")  # the same size, on top
        self.devsim("set", "text=under cover")  # repainted while covered
        c = self.capture("--app", "Simulator")
        self.assertLess(mean_difference(rgb(c.wait_frames(1), (295, 639)), rgb(self.screenshot(), (295, 639))),
                        SAME)

    def test_without_shared_memory_frames_are_read_plainly(self):
        with Xvfb("-extension", "MIT-SHM") as plain:
            env = dict(self.env, DISPLAY=plain.display)
            self.window(env=env)
            c = self.capture(env=env)
            first = c.wait_frames(1)
            self.assertEqual(jpeg_size(first), (1179, 2556))
            self.assertLess(mean_difference(rgb(first, (295, 639)), rgb(self.screenshot(), (295, 639))), SAME)
            c.end()

    def wait_changed(self, c, after):
        c.wait(lambda: len(c.frames) > after, what="a frame after the change")
        return c.frames[-1][1]

    def window_picture(self, win):
        """The window's contents as the X server shows them (ImageMagick's import), as a JPEG."""
        return subprocess.run(["import", "-window", str(win), "jpeg:-"], env=self.env,
                              capture_output=True, check=True, timeout=DEADLINE).stdout

    @unittest.skipUnless(shutil.which("xdotool") and shutil.which("import"), "needs xdotool, import")
    def test_scale_2_doubles_both_sides_and_a_resized_window_keeps_the_size(self):
        win, _ = self.window("--class", "Small", "--size", "300x200")
        c = self.capture("--app", "Small", "--scale", "2")
        first = c.wait_frames(1)
        c.wait(lambda: c.lines, what="the start line")
        self.assertRegex(c.lines[0], r"at 600x400 @ 30fps$")
        self.assertEqual(jpeg_size(first), (600, 400))
        self.assertLess(mean_difference(rgb(first, (300, 200)), rgb(self.window_picture(win))), SAME_SCALED)

        # The stream keeps its size: the server scales the resized window into it.
        subprocess.run(["xdotool", "windowsize", str(win), "450", "500"], env=self.env, check=True,
                       timeout=DEADLINE)
        c.wait(lambda: len(c.frames) > 1, what="a frame after the resize")
        time.sleep(0.5)  # the window repaints what the resize exposed
        resized = self.window_picture(win)
        self.assertEqual(jpeg_size(resized), (450, 500))
        c.wait(lambda: mean_difference(rgb(c.frames[-1][1], (150, 100)), rgb(resized, (150, 100))) < SAME_SCALED,
               what="a frame of the resized window")
        self.assertEqual({jpeg_size(f) for _, f in c.frames}, {(600, 400)})

    def test_still_window_gives_one_frame_a_ticking_one_at_most_fps(self):
        self.window()
        still = self.capture("--fps", "20")
        still.wait_frames(1)
        time.sleep(1.5)
        self.assertEqual(len(still.frames), 1)
        still.end()

        ticking_env = dict(self.env, DEVSIM_TICKER="1")
        self.window("--class", "Ticker", "--fps", "60", env=ticking_env)
        c = self.capture("--app", "Ticker", "--fps", "5")
        c.wait_frames(1)
        c.wait(lambda: any(STATS.fullmatch(l) for l in c.lines), what="a statistics line")
        t0 = c.frames[0][0]
        time.sleep(2.0)
        with c.cond:
            span = [t for t, _ in c.frames if t0 <= t <= t0 + 2.0]
        self.assertGreater(len(span), 2, "a ticking window gave no steady frames")
        self.assertLessEqual(len(span), 2 * 5 + 1)
        stats = [STATS.fullmatch(l) for l in c.lines if STATS.fullmatch(l)]
        self.assertLessEqual(int(stats[0].group(1)), 5)
        self.assertEqual(c.lines[0].startswith("sck: capturing "), True)

    def test_window_destroyed_or_unmapped_or_server_gone_ends_the_stream_with_status_1(self):
        def unmap(win):
            subprocess.run(["xdotool", "windowunmap", str(win)], env=self.env, check=True,
                           timeout=DEADLINE)
        cases = [("destroyed", lambda win: self.windows[-1].kill())]
        if shutil.which("xdotool"):
            cases.append(("unmapped", unmap))
        for what, end in cases:
            with self.subTest(what):
                win, _ = self.window("--size", "200x100")
                c = self.capture()
                c.wait_frames(1)
                end(win)
                self.assertEqual(c.proc.wait(DEADLINE), 1)
                _, lines = c.end()
                self.assertEqual(lines[-1], f"sck: stream stopped: window {win} was {what}")
                self.windows[-1].kill()
                self.windows[-1].wait(DEADLINE)

    def test_losing_the_x_server_ends_the_stream_with_status_1(self):
        with Xvfb() as other:
            env = dict(self.env, DISPLAY=other.display)
            self.window("--size", "200x100", env=env)
            c = self.capture(env=env)
            c.wait_frames(1)
            # Killed, the server destroys no window and says nothing: the connection just ends.
            other.proc.kill()
        self.assertEqual(c.proc.wait(DEADLINE), 1)
        _, lines = c.end()
        self.assertEqual(lines[-1], "sck: stream stopped: the X server connection was lost")

    def test_reader_closing_its_end_ends_lenstrap(self):
        self.window(env=dict(self.env, DEVSIM_TICKER="1"))
        proc = subprocess.Popen([LENSTRAP], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        head = proc.stdout.read(4)
        proc.stdout.read(int.from_bytes(head, "big"))
        proc.stdout.close()
        self.assertEqual(proc.wait(DEADLINE), -signal.SIGPIPE)

    def test_app_waits_for_a_late_window_without_app_a_missing_one_exits_3(self):
        started = time.monotonic()
        status, out, err = self.lenstrap()
        self.assertEqual((status, out), (3, b""))
        self.assertEqual(err, "sck: no Simulator window found (open the simulator first).\n")
        # At the first answer: 20 retries would take 10 seconds.
        self.assertLess(time.monotonic() - started, 5.0)

        c = self.capture("--app", "Simulator")
        time.sleep(2.0)
        self.assertIsNone(c.proc.poll())
        self.window()
        self.assertEqual(jpeg_size(c.wait_frames(1)), (1179, 2556))

if __name__ == "__main__":
    unittest.main()
