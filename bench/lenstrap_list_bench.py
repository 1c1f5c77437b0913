#!/usr/bin/env python3
"""lenstrap's window queries with many windows, side by side in one run: `lenstrap --list` of N
top-level windows (each with a class, a UTF-8 title and a pid, as an application's) on an X
server of the bench's own, beside xwininfo listing the same windows with their names (one
request and one reply per window), the median of several runs each; then how long
`lenstrap --app nosuch` takes to give up (its retry budget is 10 seconds).

    python3 bench/lenstrap_list_bench.py [--windows 500] [--runs 15] [--build build] [--no-app] [--wm]
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))


class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]


def open_windows(display, n):
    """Maps `n` small top-level windows from one client; returns the connection (keep it open)."""
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                  ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x.XSetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ClassHint)]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    d = x.XOpenDisplay(display.encode())
    root = x.XDefaultRootWindow(d)
    net_name, utf8 = x.XInternAtom(d, b"_NET_WM_NAME", 0), x.XInternAtom(d, b"UTF8_STRING", 0)
    net_pid, cardinal = x.XInternAtom(d, b"_NET_WM_PID", 0), 6
    pid = ctypes.c_long(os.getpid())
    for i in range(n):
        w = x.XCreateSimpleWindow(d, root, (i * 7) % 2000, (i * 5) % 2000, 120, 80, 0, 0, 0xffffff)
        title = f"Window {i} \u2013 bench".encode()
        x.XChangeProperty(d, w, net_name, utf8, 8, 0, title, len(title))
        x.XChangeProperty(d, w, net_pid, cardinal, 32, 0, ctypes.byref(pid), 1)
        x.XSetClassHint(d, w, ctypes.byref(ClassHint(b"bench", b"Bench")))
        x.XMapWindow(d, w)
    x.XSync(d, 0)
    return x, d


def median_run(args, env, runs):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--windows", type=int, default=500)
    ap.add_argument("--runs", type=int, default=15)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--no-app", action="store_true", help="leave out the --app nosuch run")
    ap.add_argument("--wm", action="store_true", help="under evilwm, which frames every window")
    args = ap.parse_args()
    os.environ.setdefault("VISTREL_BUILD", os.path.abspath(args.build))
    from test_lenstrap_list import Xvfb  # noqa: E402
    lenstrap = os.path.join(os.path.abspath(args.build), "bin", "lenstrap")
    with Xvfb() as xs:
        env = dict(os.environ, DISPLAY=xs.display)
        wm = subprocess.Popen(["evilwm", "-fn", "fixed"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) if args.wm else None
        time.sleep(0.5 if wm else 0)
        x, d = open_windows(xs.display, args.windows)
        time.sleep(2 if wm else 0)  # the window manager frames them
        listed = subprocess.run([lenstrap, "--list"], env=env, capture_output=True, check=True).stdout
        print(f"{len(json.loads(listed))} windows listed")
        ours = median_run([lenstrap, "--list"], env, args.runs)
        ref = median_run(["xwininfo", "-root", "-children"], env, args.runs)
        print(f"lenstrap --list: {ours * 1000:.1f} ms; xwininfo -root -children: {ref * 1000:.1f} ms; "
              f"ratio {ours / ref:.2f} (median of {args.runs})")
        if not args.no_app:
            t0 = time.perf_counter()
            r = subprocess.run([lenstrap, "--app", "nosuch"], env=env, capture_output=True)
            print(f"lenstrap --app nosuch: exit {r.returncode} after {time.perf_counter() - t0:.2f} s")
        x.XCloseDisplay(ctypes.c_void_p(d))
        if wm:
            wm.terminate()
            wm.wait()


if __name__ == "__main__":
    main()
