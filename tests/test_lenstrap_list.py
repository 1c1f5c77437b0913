#!/usr/bin/env python3
"""Process tests of lenstrap's window listing and window selection on X11: real devsim windows on
an X server of the test's own, so that windows other tests open cannot enter a listing."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("VISTREL_SOURCE", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VISTREL_BUILD", os.path.join(SOURCE, "build"))
DEVSIM = os.path.join(BUILD, "bin", "devsim")
LENSTRAP = os.path.join(BUILD, "bin", "lenstrap")
UDID = "5E1F0C2A-7B3D-4A9E-8C61-2D0F3B7A9E15"
IPAD = "0B9E3C51-6D2A-4F7E-9A18-3C5D7E9F1A20"
DEADLINE = 30  # seconds; generous, only there so a broken build cannot hang the run


class Xvfb:
    """An X server on a display number it picks itself; extra arguments go to Xvfb."""

    def __init__(self, *args):
        self.args = args

    def __enter__(self):
        r, w = os.pipe()
        # -noreset: the server would otherwise reset when its last client goes, refusing
        # connections for a moment, as between two cases of a test.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "2560x2880x24",
                                      "-nolisten", "tcp", "-noreset", *self.args], pass_fds=(w,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise AssertionError("Xvfb did not start")
        self.display = f":{number}"
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(DEADLINE)


def unused_display():
    n = 900
    while os.path.exists(f"/tmp/.X11-unix/X{n}"):
        n += 1
    return f":{n}"


@unittest.skipUnless(sys.platform.startswith("linux") and shutil.which("Xvfb"), "needs X11 and Xvfb")
class LenstrapCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = cls.enterClassContext(Xvfb())

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="lenstrap-test-")
        self.env = dict(os.environ, HOME=self.home, DISPLAY=self.x.display)
        self.windows = []
        subprocess.run([DEVSIM, "create"], env=self.env, check=True, capture_output=True)

    def tearDown(self):
        for proc in self.windows:
            proc.kill()
            proc.wait(DEADLINE)
            proc.stdout.close()
        # The server drops a dead client's windows when it reads the closed connection: wait for
        # that, so that the next test starts on an empty screen.
        deadline = time.monotonic() + DEADLINE
        while self.windows and self.lenstrap("--list")[1] != b"[]\n":
            self.assertLess(time.monotonic(), deadline, "windows outlived their clients")
            time.sleep(0.05)
        shutil.rmtree(self.home, ignore_errors=True)

    def window(self, *args):
        """Opens a devsim window and returns (window id, pid) once it is mapped."""
        proc = subprocess.Popen([DEVSIM, "window", *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.windows.append(proc)
        line = proc.stdout.readline()
        self.assertTrue(line, f"devsim window {args} did not open")
        return int(line), proc.pid

    def lenstrap(self, *args, env=None):
        res = subprocess.run([LENSTRAP, *args], env=env or self.env, capture_output=True,
                             timeout=DEADLINE)
        return res.returncode, res.stdout, res.stderr.decode()

    def chosen(self, *args):
        """The window a capture chose: (id, app) from the line that names it."""
        proc = subprocess.Popen([LENSTRAP, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                start_new_session=True)
        try:
            deadline = time.monotonic() + DEADLINE
            for raw in proc.stderr:
                line = raw.decode("utf-8", "replace")
                if "(window " in line:
                    rest = line.split("(window ", 1)[1]
                    number, app = rest.split(")", 1)[0].split(", ", 1)
                    return int(number), app
                self.assertLess(time.monotonic(), deadline)
            self.fail(f"lenstrap {args} named no window (exit {proc.wait()})")
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
            proc.wait(DEADLINE)
            proc.stderr.close()


class Listing(LenstrapCase):
    def test_lists_ordinary_windows_front_most_first_as_exact_json(self):
        sim, sim_pid = self.window()
        self.window("--class", "Narrow", "--size", "39x300")
        other, other_pid = self.window("--class", "Other", "--title", 'a/b "q"', "--size", "300x200")
        bare, bare_pid = self.window("--class", "", "--no-pid", "--size", "40x40",
                                     "--latin1-title", os.fsdecode(b"Caf\xe9"))
        invalid, invalid_pid = self.window("--class", "Odd", "--size", "50x60",
                                           "--title", os.fsdecode(b"bad \xff end"))
        # Front-most first; the 39-point-wide window is left out; the window without _NET_WM_PID
        # has its pid from the X-Resource extension.
        want = (
            '[{"app":"Odd","bundleId":"odd","h":60,"id":%d,"pid":%d,"title":"bad \ufffd end",'
            '"w":50,"x":0,"y":0},'
            '{"app":"","bundleId":"","h":40,"id":%d,"pid":%d,"title":"Caf\u00e9","w":40,"x":0,"y":0},'
            '{"app":"Other","bundleId":"other","h":200,"id":%d,"pid":%d,"title":"a\\/b \\"q\\"",'
            '"w":300,"x":0,"y":0},'
            '{"app":"Simulator","bundleId":"simulator","h":2556,"id":%d,"pid":%d,'
            '"title":"iPhone 15 Pro \u2013 iOS 17.0","w":1179,"x":0,"y":0}]\n'
            % (invalid, invalid_pid, bare, bare_pid, other, other_pid, sim, sim_pid)).encode()
        status, out, err = self.lenstrap("--list")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, want)
        # Listing ignores the selection options.
        self.assertEqual(self.lenstrap("--device", "x", "--list", "--app", "y")[:2], (0, want))

    def test_window_types_and_application_ids(self):
        dialog, dialog_pid = self.window("--class", "Dlg", "--type", "DIALOG", "--size", "80x90",
                                         "--app-id", "org.example.Dialog")
        self.window("--class", "Dock", "--type", "DOCK", "--size", "80x90")
        self.window("--class", "Menu", "--override-redirect", "--size", "80x90")
        self.window("--class", "Tip", "--type", "TOOLTIP", "--size", "80x90")
        status, out, _ = self.lenstrap("--list")
        self.assertEqual(status, 0)
        self.assertEqual(json.loads(out), [{"app": "Dlg", "bundleId": "org.example.Dialog", "h": 90,
                                            "id": dialog, "pid": dialog_pid,
                                            "title": "iPhone 15 Pro \u2013 iOS 17.0", "w": 80,
                                            "x": 0, "y": 0}])

    @unittest.skipUnless(shutil.which("xprop"), "needs xprop")
    def test_properties_of_the_wrong_type_are_passed_over(self):
        win, pid = self.window("--class", "Typed", "--title", "Net \u2013 dash", "--size", "80x90")
        for fmt, name, value in (("8s", "_NET_WM_PID", "oops"), ("32c", "WM_CLASS", "5"),
                                 ("8s", "_NET_WM_NAME", "wrong")):
            subprocess.run(["xprop", "-id", str(win), "-f", name, fmt, "-set", name, value],
                           env=self.env, check=True, timeout=DEADLINE)
        status, out, _ = self.lenstrap("--list")
        self.assertEqual(status, 0)
        # The pid comes from the X-Resource extension, the title from the Latin-1 WM_NAME.
        self.assertEqual(json.loads(out), [{"app": "", "bundleId": "", "h": 90, "id": win,
                                            "pid": pid, "title": "Net ? dash", "w": 80, "x": 0,
                                            "y": 0}])

    def test_no_window_lists_an_empty_array(self):
        self.assertEqual(self.lenstrap("--list"), (0, b"[]\n", ""))

    def test_output_that_cannot_be_written_exits_1_with_the_write_error(self):
        """A listing, or a capture, whose standard output is full or was closed at the start (its
        number must not go to the X connection, which would then carry the output)."""
        self.window("--size", "60x60")

        def run(args, stdout, preexec=None):
            res = subprocess.run([LENSTRAP, *args], env=self.env, stdout=stdout, stderr=subprocess.PIPE,
                                 preexec_fn=preexec, timeout=DEADLINE)
            return res.returncode, res.stderr.decode().splitlines()[-1:]

        def closed():
            os.close(1)

        with open("/dev/full", "wb") as full:
            self.assertEqual(run(["--list"], full),
                             (1, ["sck: write standard output: No space left on device"]))
        bad = ["sck: write standard output: Bad file descriptor"]
        self.assertEqual(run(["--list"], None, closed), (1, bad))
        self.assertEqual(run(["--app", "Simulator"], None, closed), (1, bad))

    def test_device_window_closes_with_its_device_folder(self):
        self.window("--size", "60x60")
        shutil.rmtree(os.path.join(self.home, "Library"))
        self.assertEqual(self.windows[0].wait(DEADLINE), 0)
        self.assertEqual(self.lenstrap("--list")[1], b"[]\n")


class Selection(LenstrapCase):
    def test_picks_by_id_app_name_and_device_name(self):
        subprocess.run([DEVSIM, "create", "--udid", IPAD, "--name", "iPad Air"], env=self.env,
                       check=True, capture_output=True)
        phone, _ = self.window()
        ipad, _ = self.window(IPAD)
        other, _ = self.window("--class", "Other", "--size", "300x200")
        narrow, _ = self.window("--class", "Narrow", "--size", "39x300")
        cases = [
            (("--device", "iPad"), (ipad, "Simulator")),
            (("--device", "iPhone 15"), (phone, "Simulator")),
            (("--device", "Pixel"), (ipad, "Simulator")),  # none contains it: the first listed
            (("--app", "SIMULATOR"), (ipad, "Simulator")),  # the front-most of the app
            (("--app", "other"), (other, "Other")),
            (("--window-id", str(narrow), "--app", "Other"), (narrow, "Narrow")),
            (("--window-id", f"+{other}"), (other, "Other")),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.chosen(*args), want)

    def test_nothing_selected_exits_3_with_the_reason(self):
        self.window("--class", "Other", "--size", "300x200")
        cases = [
            (("--device", "iPhone"), "sck: no Simulator window found (open the simulator first).\n"),
            (("--window-id", "1"), "sck: no on-screen window with id 1\n"),
            (("--window-id", "-1"), "sck: bad --window-id -1\n"),
            (("--window-id", "4294967296"), "sck: bad --window-id 4294967296\n"),
            # An argument can neither forge a line nor reach the terminal as an escape sequence.
            (("--window-id", b"1\nsck: 999 fps\x1b[2J\xff"),
             "sck: bad --window-id 1\\nsck: 999 fps\\u001b[2J\ufffd\n"),
        ]
        for args, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.lenstrap(*args), (3, b"", err))


@unittest.skipUnless(shutil.which("import"), "needs ImageMagick's import")
class DeviceWindow(LenstrapCase):
    """devsim window's picture, read back from the X server."""

    def grab(self, win):
        """The window's pixels: (width, height, RGB bytes)."""
        ppm = subprocess.run(["import", "-window", str(win), "-depth", "8", "ppm:-"], env=self.env,
                             check=True, capture_output=True, timeout=DEADLINE).stdout
        magic, width, height, maxval, pixels = ppm.split(maxsplit=4)
        self.assertEqual((magic, maxval), (b"P6", b"255"))
        return int(width), int(height), pixels

    def test_shows_the_device_screen_and_repaints_when_it_changes(self):
        subprocess.run([DEVSIM, "set", "clock=frozen", "time=10:00:00"], env=self.env, check=True,
                       capture_output=True)
        win, _ = self.window()
        status_bar, island, wallpaper = (242, 242, 247), (0, 0, 0), (46, 84, 140)

        def rgb(pixels, x, y):
            i = (y * 1179 + x) * 3
            return tuple(pixels[i:i + 3])

        deadline = time.monotonic() + DEADLINE
        while True:  # the window is mapped before its first picture arrives
            width, height, first = self.grab(win)
            if rgb(first, 0, 0) == status_bar:
                break
            self.assertLess(time.monotonic(), deadline, "the window shows no screen")
            time.sleep(0.1)
        self.assertEqual((width, height), (1179, 2556))
        self.assertEqual((rgb(first, 589, 87), rgb(first, 5, 1000)), (island, wallpaper))
        self.assertEqual(self.grab(win)[2], first, "a still screen changed")
        subprocess.run([DEVSIM, "set", "text=hello"], env=self.env, check=True, capture_output=True)
        while self.grab(win)[2] == first:
            self.assertLess(time.monotonic(), deadline, "typed text did not reach the window")
            time.sleep(0.1)


@unittest.skipUnless(shutil.which("evilwm"), "needs evilwm")
class UnderAWindowManager(LenstrapCase):
    """evilwm reparents each client into a frame of its own (an override-redirect window)."""

    def setUp(self):
        super().setUp()
        self.wm = subprocess.Popen(["evilwm", "-fn", "fixed"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def tearDown(self):
        super().tearDown()
        self.wm.terminate()
        self.wm.wait(DEADLINE)

    def test_lists_and_picks_the_client_in_root_coordinates(self):
        client, pid = self.window("--class", "Other", "--size", "300x200")

        def placed():
            status, out, _ = self.lenstrap("--list")
            records = json.loads(out) if status == 0 else []
            return records if records and records[0]["x"] > 0 else None

        deadline = time.monotonic() + DEADLINE
        while not (records := placed()):
            self.assertLess(time.monotonic(), deadline, "the window manager placed no frame")
            time.sleep(0.1)
        self.assertEqual(len(records), 1, records)
        record = records[0]
        self.assertEqual((record["id"], record["pid"], record["app"], record["w"], record["h"]),
                         (client, pid, "Other", 300, 200))
        self.assertGreater(record["y"], 0)
        self.assertEqual(self.chosen("--app", "Other"), (client, "Other"))


@unittest.skipUnless(sys.platform.startswith("linux"), "X11 is lenstrap's window system on Linux")
class NoWindowSystem(unittest.TestCase):
    def test_no_display_exits_2(self):
        display = unused_display()
        unset = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        cases = ((dict(os.environ, DISPLAY=display), f'"{display}"'),
                 (unset, "(DISPLAY is not set)"))
        for env, shown in cases:
            for args in ((), ("--list",)):
                with self.subTest(display=shown, args=args):
                    res = subprocess.run([LENSTRAP, *args], env=env, capture_output=True,
                                         timeout=DEADLINE)
                    self.assertEqual((res.returncode, res.stdout), (2, b""))
                    self.assertEqual(res.stderr.decode(), f"sck: cannot open the X display {shown}, "
                                                          "which listing and capturing windows need\n")

    @unittest.skipUnless(shutil.which("Xvfb"), "needs Xvfb")
    def test_server_without_composite_exits_6(self):
        with Xvfb("-extension", "Composite") as x:
            res = subprocess.run([LENSTRAP, "--list"], env=dict(os.environ, DISPLAY=x.display),
                                 capture_output=True, timeout=DEADLINE)
        self.assertEqual((res.returncode, res.stdout), (6, b""))
        self.assertIn("Composite extension 0.2", res.stderr.decode())
        self.assertEqual(res.stderr.decode().count("\n"), 1)


if __name__ == "__main__":
    unittest.main()
