#!/usr/bin/env python3
"""lenstrap's capture cost, side by side in one run: lenstrap at --fps 60 --quality 85 on devsim's
1179x2556 window, whose picture changes every frame (DEVSIM_TICKER), on an X server of the bench's
own; (a) lenstrap's JPEG encoder alone on the same pixels at the same quality (its strips on its threads);
(b) ffmpeg's x11grab with its MJPEG encoder grabbing the same window at a like quality.
Frames per second and CPU per frame (the grabbing process, and the X server's share apart).

    python3 bench/lenstrap_bench.py [--seconds 10] [--build build]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import harness  # noqa: E402


def lenstrap_run(lenstrap, env, xvfb_pid, seconds):
    p = subprocess.Popen([lenstrap, "--fps", "60", "--quality", "85"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    count = [0]

    def read():
        while True:
            head = p.stdout.read(4)
            if len(head) < 4:
                return
            p.stdout.read(int.from_bytes(head, "big"))
            count[0] += 1
    t = threading.Thread(target=read, daemon=True)
    t.start()
    time.sleep(1.0)  # past the start and the first frame
    n0, c0, x0, t0 = count[0], harness.cpu_seconds(p.pid), harness.cpu_seconds(xvfb_pid), time.monotonic()
    time.sleep(seconds)
    n, c, x, wall = count[0] - n0, harness.cpu_seconds(p.pid) - c0, harness.cpu_seconds(xvfb_pid) - x0, time.monotonic() - t0
    p.kill()
    p.wait()
    return n / wall, c / max(n, 1) * 1000, x / max(n, 1) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    args = ap.parse_args()
    for tool, package in (("ffmpeg", "ffmpeg"), ("import", "imagemagick"), ("Xvfb", "xvfb")):
        if not shutil.which(tool):
            sys.exit(f"lenstrap_bench: needs {tool}: run scripts/setup, or apt-get install {package}")
    os.environ.setdefault("VISTREL_BUILD", os.path.abspath(args.build))
    from test_lenstrap_list import Xvfb  # noqa: E402
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    home = tempfile.mkdtemp(prefix="lenstrap-bench-")
    with Xvfb() as x:
        env = dict(os.environ, HOME=home, DISPLAY=x.display, DEVSIM_TICKER="1")
        subprocess.run([os.path.join(bin_dir, "devsim"), "create"], env=env, check=True, capture_output=True)
        window = subprocess.Popen([os.path.join(bin_dir, "devsim"), "window", "--fps", "60"], env=env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        win = int(window.stdout.readline())
        try:
            fps, cpu, xcpu = lenstrap_run(os.path.join(bin_dir, "lenstrap"), env, x.proc.pid, args.seconds)
            print(f"lenstrap --fps 60: {fps:.1f} frames/s, {cpu:.2f} ms CPU/frame (+ X server {xcpu:.2f})")

            raw = os.path.join(home, "frame.bgra")
            subprocess.run(["import", "-window", str(win), "-depth", "8", f"bgra:{raw}"], env=env, check=True)
            enc = subprocess.run([os.path.join(bin_dir, "lenstrap_encode_bench"), raw, "1179", "2556", "85", "300"],
                                 check=True, capture_output=True, text=True).stdout.strip()
            print(f"(a) {enc}")
            enc_cpu = float(re.search(r"([\d.]+) ms CPU/frame", enc).group(1))

            # ffmpeg's CPU comes from its own accounting in /proc while it runs.
            x0 = harness.cpu_seconds(x.proc.pid)
            start = time.monotonic()
            p = subprocess.Popen(["ffmpeg", "-nostdin", "-f", "x11grab", "-framerate", "60",
                                  "-video_size", "1179x2556", "-draw_mouse", "0", "-i", x.display + "+0,0",
                                  "-c:v", "mjpeg", "-q:v", "3", "-f", "null", "-"],
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(1.0 + args.seconds)
            ff_cpu = harness.cpu_seconds(p.pid)
            p.terminate()
            _, err = p.communicate()
            wall = time.monotonic() - start
            frames = [int(m) for m in re.findall(rb"frame=\s*(\d+)", err)]
            n = frames[-1] if frames else 0
            xcpu_ff = harness.cpu_seconds(x.proc.pid) - x0
            print(f"(b) ffmpeg x11grab + mjpeg -q:v 3: {n / wall:.1f} frames/s, "
                  f"{ff_cpu / max(n, 1) * 1000:.2f} ms CPU/frame (+ X server {xcpu_ff / max(n, 1) * 1000:.2f})")
            print(f"ratios: lenstrap / encoder alone {cpu / enc_cpu:.2f}, "
                  f"lenstrap / ffmpeg {cpu / (ff_cpu / max(n, 1) * 1000):.2f}")
        finally:
            window.kill()
            window.wait()
            subprocess.run(["rm", "-rf", home])


if __name__ == "__main__":
    main()
