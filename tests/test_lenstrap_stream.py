#!/usr/bin/env python3
"""Process tests of lenstrap's capture stream on X11: devsim windows on an X server of the test's
own, lenstrap's standard output parsed as frame records, its frames compared with devsim's own
picture of the same screen."""

import ctypes
import ctypes.util
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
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
SMALL = (295, 639)  # the device's screen at a quarter of its size, for comparisons


def screenful(tag):
    """Typed text that fills the screen, so that a frame before it and one after it differ by
    far more than SAME (a short line of text changes too few pixels to tell them apart)."""
    return ((tag + " ") * 300)[:300]
IPAD = "0B9E3C51-6D2A-4F7E-9A18-3C5D7E9F1A20"
# The longest image a frame record may carry (vistrel's reader stops at a longer one).
MAX_RECORD = 32 << 20


def read_record(f):
    """One frame record's image from `f`; None at the end of the stream. A length of 0 or above
    the record limit is a framing fault and raises at once, rather than waiting for gigabytes."""
    head = f.read(4)
    if not head:
        return None
    if len(head) < 4:
        raise AssertionError(f"the stream ends inside a record's length: {head!r}")
    n = int.from_bytes(head, "big")
    if not 0 < n <= MAX_RECORD:
        raise AssertionError(f"a record length of {n} (bytes {head.hex()})")
    body = f.read(n)
    if len(body) < n:
        raise AssertionError(f"the stream ends {n - len(body)} bytes short of a record's end")
    return body


def xlib():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    return x11


def slow_painter():
    """Run as `test_lenstrap_stream.py --slow-painter`: a 400x300 window of class "Slow" that
    answers each exposure by painting itself in 10 strips, 20 ms apart, white and grey in turn
    (a client slow to paint). Prints its id, then serves its events until killed."""
    class ClassHint(ctypes.Structure):
        _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]
    x = xlib()
    p, ul, i, u = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
    x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ul, [p]
    x.XCreateSimpleWindow.restype = ul
    x.XCreateSimpleWindow.argtypes = [p, ul, i, i, u, u, u, ul, ul]
    x.XCreateGC.restype, x.XCreateGC.argtypes = p, [p, ul, ul, p]
    x.XSetForeground.argtypes = [p, p, ul]
    x.XFillRectangle.argtypes = [p, ul, p, i, i, u, u]
    x.XSelectInput.argtypes = [p, ul, ctypes.c_long]
    x.XSetClassHint.argtypes = [p, ul, ctypes.POINTER(ClassHint)]
    x.XMapWindow.argtypes = [p, ul]
    x.XNextEvent.argtypes = [p, p]
    x.XPending.argtypes = x.XFlush.argtypes = [p]
    x.XSync.argtypes = [p, i]
    d = x.XOpenDisplay(None)
    w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0)
    x.XSetClassHint(d, w, ctypes.byref(ClassHint(b"slow", b"Slow")))
    x.XSelectInput(d, w, 1 << 15)  # exposures
    gc = x.XCreateGC(d, w, 0, None)
    x.XMapWindow(d, w)
    x.XSync(d, 0)
    print(w, flush=True)
    event, exposures = (ctypes.c_char * 192)(), 0
    while True:
        x.XNextEvent(d, event)
        if event[0] != bytes([12]):  # Expose
            continue
        while x.XPending(d):  # the rest of this exposure
            x.XNextEvent(d, event)
        exposures += 1
        for strip in range(10):
            x.XSetForeground(d, gc, 0xFFFFFF if exposures % 2 else 0x808080)
            x.XFillRectangle(d, w, gc, 0, strip * 30, 400, 30)
            x.XFlush(d)
            time.sleep(0.02)


def set_border_width(display, window, width):
    """Gives `window` a border `width` pixels wide, as a window manager or the client may."""
    x11 = xlib()
    x11.XSetWindowBorderWidth.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x11.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError(f"cannot open display {display}")
    try:
        x11.XSetWindowBorderWidth(d, window, width)
        x11.XSync(d, 0)
    finally:
        x11.XCloseDisplay(d)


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
    with the time it arrived; standard error is kept line by line. `reading` can be cleared to
    stall the reader between two records. With `pipe_size`, standard output is a pipe of that
    capacity (and `nonblocking` makes lenstrap's end of it non-blocking)."""

    def __init__(self, case, *args, env=None, pipe_size=None, nonblocking=False):
        self.started = time.monotonic()
        out = subprocess.PIPE
        if pipe_size or nonblocking:
            r, out = os.pipe()
            if pipe_size:
                fcntl.fcntl(r, fcntl.F_SETPIPE_SZ, pipe_size)
            os.set_blocking(out, not nonblocking)
        self.proc = subprocess.Popen([LENSTRAP, *args], env=env or case.env, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.PIPE)
        if out != subprocess.PIPE:
            os.close(out)
            self.proc.stdout = os.fdopen(r, "rb")
        self.frames, self.lines, self.fault = [], [], None
        self.reading = threading.Event()
        self.reading.set()
        self.cond = threading.Condition()
        self.threads = [threading.Thread(target=self._read_frames, daemon=True),
                        threading.Thread(target=self._read_lines, daemon=True)]
        for t in self.threads:
            t.start()

    def _read_frames(self):
        while True:
            self.reading.wait()
            try:
                body = read_record(self.proc.stdout)
            except AssertionError as e:
                body, self.fault = None, str(e)
            with self.cond:
                if body is None:
                    self.cond.notify_all()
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
            if not self.cond.wait_for(lambda: self.fault or predicate(), timeout):
                raise AssertionError(f"timed out waiting for {what}; stderr: {self.lines}")
            if self.fault:
                raise AssertionError(f"framing fault: {self.fault}; stderr: {self.lines}")

    def wait_frames(self, n):
        self.wait(lambda: len(self.frames) >= n, what=f"{n} frames")
        return self.frames[n - 1][1]

    def end(self):
        """Stops lenstrap (when still running) and returns its exit status and its lines."""
        if self.proc.poll() is None:
            self.proc.kill()
        self.reading.set()  # a stalled reader goes on to the end of the stream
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
        self.wm = None
        # A frozen clock keeps devsim's picture still, so a frame and a screenshot show the same.
        self.devsim("set", "clock=frozen", "time=09:41:00")

    def tearDown(self):
        for c in self.captures:
            c.end()
        if self.wm:
            self.wm.terminate()
            self.wm.wait(DEADLINE)
        super().tearDown()

    def window(self, *args, env=None):
        """Opens a devsim window (with `env`, else the test's) and returns (id, pid) once mapped."""
        proc = subprocess.Popen([DEVSIM, "window", *args], env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.windows.append(proc)
        line = proc.stdout.readline()
        if not line:
            self.fail(f"devsim window {args} did not open: {proc.stderr.read()}")
        return int(line), proc.pid

    def devsim(self, *args):
        subprocess.run([DEVSIM, *args], env=self.env, check=True, capture_output=True, timeout=DEADLINE)

    def capture(self, *args, **options):
        c = Capture(self, *args, **options)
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
        self.assertIsNone(c.fault)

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
        set_border_width(self.env["DISPLAY"], win, 12)  # scaled from the client area alone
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
        # A still window, and one that repaints its unchanged picture every period.
        for args in ((), ("--repaint",)):
            with self.subTest(args=args):
                self.window(*args)
                still = self.capture("--fps", "20")
                still.wait_frames(1)
                time.sleep(1.5)
                self.assertEqual(len(still.frames), 1)
                still.end()
                self.end_window()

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

    def test_a_window_that_repaints_constantly_is_read_three_quarters_of_an_interval_apart(self):
        """Reads may come ahead of their schedule by a quarter of an interval, never more: the
        first after the window settles comes ¾ of an interval after it, the rest an interval
        apart. Frames arrive after their encoding, so the bound leaves room for its jitter."""
        self.window("--class", "Ticker", "--fps", "60", env=dict(self.env, DEVSIM_TICKER="1"))
        c = self.capture("--app", "Ticker", "--fps", "2")
        c.wait_frames(5)
        times = [t for t, _ in c.frames[:5]]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertGreater(min(gaps), 0.6 * 0.5, gaps)

    def test_buffers_keep_their_shared_memory_while_in_use_and_give_it_back_when_idle(self):
        """The shared-memory segments of lenstrap's three buffers, as its memory map shows them:
        the stream keeps those it has, also while a stalled reader makes each new frame replace
        the one waiting for the encoder; ten seconds after the window went still, only the
        newest frame's is left, the one each read is compared with."""
        def segments():
            with open(f"/proc/{c.proc.pid}/maps") as f:
                return {int(line.split()[4]) for line in f if "/SYSV" in line}  # the shm id

        self.window()
        c = self.capture(pipe_size=4096)  # smaller than any frame: a stalled reader stalls writes
        self.shows_the_screen(c, "the first frame")
        seen = segments()
        for reading in (True, False):
            if not reading:
                c.reading.clear()
            for n in range(6):
                self.devsim("set", f"text={screenful(f'{reading}{n}')}")
                time.sleep(0.15)
                seen |= segments()
        self.assertLessEqual(len(seen), 3, f"segments attached: {sorted(seen)}")
        c.reading.set()
        self.devsim("set", "text=")
        self.shows_the_screen(c, "a frame after the stall")
        still = time.monotonic()
        time.sleep(5)
        self.assertGreater(len(segments()), 1, "buffers gave their memory back early")
        while len(segments()) > 1:
            self.assertLess(time.monotonic() - still, 20, f"still attached: {segments()}")
            time.sleep(0.2)
        self.assertEqual(len(segments()), 1)

    def shows_the_screen(self, c, what):
        """Waits for a frame that shows the device's screen as it is now."""
        shot = rgb(self.screenshot(), SMALL)
        c.wait(lambda: c.frames and mean_difference(rgb(c.frames[-1][1], SMALL), shot) < SAME, what=what)

    @unittest.skipUnless(shutil.which("xdotool") and shutil.which("evilwm"), "needs xdotool, evilwm")
    def test_a_window_with_a_new_pixmap_streams_on_its_client_area(self):
        """Composite gives a window a new pixmap whenever it is shown again or its border changes:
        the stream follows it, and shows the client area alone, without the border."""
        def xdotool(*args):
            subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=DEADLINE)

        def unmap_and_map(win):
            xdotool("windowunmap", "--sync", str(win))
            time.sleep(0.5)
            self.assertIsNone(c.proc.poll(), "an unmapped window ended the stream")
            xdotool("windowmap", "--sync", str(win))

        def workspace_and_back(win):
            xdotool("set_desktop", "1")  # the window manager hides the frame, not the client
            time.sleep(0.5)
            xdotool("set_desktop", "0")

        cases = [("a wide border", None, lambda win: set_border_width(self.env["DISPLAY"], win, 40)),
                 ("unmapped and mapped again", None, unmap_and_map),
                 ("a window manager starting", None, lambda win: self.start_wm()),
                 ("another workspace and back", self.start_wm, workspace_and_back)]
        for what, before, change in cases:
            with self.subTest(what):
                if before:
                    before()
                self.devsim("set", "text=")
                win, _ = self.window()
                self.wait_listed(win)  # a window manager maps it in its own time
                c = self.capture()
                self.shows_the_screen(c, "the first frame")
                change(win)
                self.devsim("set", "text=" + screenful(what))
                self.shows_the_screen(c, f"a frame after {what}")
                self.assertEqual({jpeg_size(f) for _, f in c.frames}, {(1179, 2556)})
                c.end()
                self.end_window()
                if self.wm:
                    self.wm.terminate()
                    self.wm.wait(DEADLINE)
                    self.wm = None

    def wait_listed(self, win):
        deadline = time.monotonic() + DEADLINE
        while f'"id":{win},'.encode() not in self.lenstrap("--list")[1]:
            self.assertLess(time.monotonic(), deadline, f"window {win} was not mapped")
            time.sleep(0.05)

    @unittest.skipUnless(shutil.which("xdotool"), "needs xdotool")
    def test_a_window_shown_again_is_captured_once_its_client_has_painted(self):
        """A window shown again has a fresh pixmap, which its client paints after the exposure;
        the first frame of it waits for a quiet spell after the client's last stroke."""
        proc = subprocess.Popen([sys.executable, "-B", os.path.abspath(__file__), "--slow-painter"],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.windows.append(proc)
        win = proc.stdout.readline().decode().strip()
        self.assertTrue(win, "the slow painter opened no window")
        time.sleep(0.6)  # its first paint, white
        c = self.capture("--app", "Slow")
        c.wait_frames(1)
        subprocess.run(["xdotool", "windowunmap", "--sync", win], env=self.env, check=True, timeout=DEADLINE)
        time.sleep(0.3)
        shown = len(c.frames)
        subprocess.run(["xdotool", "windowmap", "--sync", win], env=self.env, check=True, timeout=DEADLINE)
        c.wait_frames(shown + 1)
        column = rgb(c.frames[shown][1], (1, 10))  # one pixel per strip
        self.assertEqual([100 < column[3 * s] < 200 for s in range(10)], [True] * 10,
                         "the first frame of the window shown again is not all grey")

    def start_wm(self):
        self.wm = subprocess.Popen(["evilwm", "-fn", "fixed"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # it takes the screen's windows over as it starts
        return self.wm

    def end_window(self):
        proc = self.windows.pop()
        proc.kill()
        proc.wait(DEADLINE)
        proc.stdout.close()

    def test_window_destroyed_ends_the_stream_with_status_1(self):
        win, _ = self.window("--size", "200x100")
        c = self.capture()
        c.wait_frames(1)
        self.windows[-1].kill()
        self.assertEqual(c.proc.wait(DEADLINE), 1)
        _, lines = c.end()
        self.assertEqual(lines[-1], f"sck: stream stopped: window {win} was destroyed")

    def test_a_reader_that_stalls_gets_the_newest_frame_next(self):
        """Frames made while the reader stalls replace one another: once it reads again, the
        record after the one that was being written shows the screen as it is now."""
        self.window()
        c = self.capture(pipe_size=4096)  # smaller than any frame: every write waits for the reader
        self.shows_the_screen(c, "the first frame")
        c.reading.clear()
        # Four new pictures, each read while the writer waits, then the screen as it was.
        for text in [screenful(f"stalled{n}") for n in range(4)] + [""]:
            self.devsim("set", f"text={text}")
            time.sleep(0.25)
        time.sleep(0.5)
        seen = len(c.frames)
        shot = rgb(self.screenshot(), SMALL)
        c.reading.set()
        c.wait(lambda: len(c.frames) >= seen + 2, what="two frames after the stall")
        self.assertLess(mean_difference(rgb(c.frames[seen + 1][1], SMALL), shot), SAME)
        self.assertIsNone(c.proc.poll())

    def test_a_nonblocking_output_is_waited_on(self):
        self.window(env=dict(self.env, DEVSIM_TICKER="1"))
        c = self.capture(nonblocking=True)
        c.wait_frames(1)
        c.reading.clear()  # the pipe fills up
        time.sleep(1.0)
        c.reading.set()
        n = len(c.frames)
        c.wait_frames(n + 3)
        self.assertIsNone(c.proc.poll(), f"lenstrap ended: {c.lines}")
        self.assertEqual([l for l in c.lines if not STATS.fullmatch(l)][1:], [])

    def test_an_output_too_large_to_carry_is_refused_at_the_start_with_status_5(self):
        self.window("--class", "Small", "--size", "400x300")
        cases = [("20", "sck: startCapture failed: a 8000x6000 frame can take 144003173 bytes as JPEG, "
                        "beyond the frame record's limit of 33554432 bytes (32 MiB)\n"),
                 ("100", "sck: startCapture failed: an X server cannot hold a 40000x30000 image (at most "
                         "32767 pixels a side)\n")]
        for scale, err in cases:
            with self.subTest(scale=scale):
                self.assertEqual(self.lenstrap("--app", "Small", "--scale", scale), (5, b"", err))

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
        self.addCleanup(proc.kill)
        self.assertIsNotNone(read_record(proc.stdout))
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
    if sys.argv[1:] == ["--slow-painter"]:
        slow_painter()
    unittest.main()
