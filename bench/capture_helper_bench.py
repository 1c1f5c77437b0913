#!/usr/bin/env python3
"""Capture-helper backend throughput: lenstrap at 60 frames a second, capturing devsim's window on
an X server of the bench's own, feeds vistrel; the window numbers its frames, so each one differs. One /stream client counts the frames it receives under each preset, and the server's CPU time per
received frame is read from /proc. The helper's own output rate, measured alone in the same run, is
the reference.

    python3 bench/capture_helper_bench.py [--seconds 10]
"""

import argparse
import os
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import harness  # noqa: E402
from test_lenstrap_list import LENSTRAP, Xvfb  # noqa: E402

def helper_rate(dev, seconds):
    """Records per second that lenstrap writes on its own."""
    p = subprocess.Popen([LENSTRAP, "--fps", "60",
                          "--quality", "85"], env=dev.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    count, end = 0, None
    try:
        while True:
            head = p.stdout.read(4)
            if len(head) < 4:
                break
            p.stdout.read(int.from_bytes(head, "big"))
            if end is None:
                end = time.monotonic() + seconds
            elif time.monotonic() >= end:
                break
            count += 1
    finally:
        p.kill()
        p.wait()
    return count / seconds


def stream_rate(v, seconds):
    """Frames per second one /stream client receives, counted from the parts' own framing."""
    s = socket.create_connection(("127.0.0.1", v.port))
    s.sendall(b"GET /stream HTTP/1.1\r\nHost: bench\r\n\r\n")
    s.settimeout(1)
    buf, parts = b"", 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(1 << 20)
        except socket.timeout:
            continue
        if not chunk:
            break
        buf += chunk
        while True:
            at = buf.find(b"Content-Length: ", buf.find(b"--frame\r\n"))
            head_end = buf.find(b"\r\n\r\n", at)
            if at < 0 or head_end < 0:
                break
            length = int(buf[at + 16:buf.index(b"\r\n", at)])
            if len(buf) < head_end + 4 + length:
                break
            buf = buf[head_end + 4 + length:]
            parts += 1
    s.close()
    return parts / seconds


def run(dev, seconds):
    reference = helper_rate(dev, seconds)
    print(f"lenstrap alone: {reference:.1f} frames/s")
    with harness.Vistrel(dev, extra_args=["-sck", LENSTRAP, "-fps", "60"]) as v:
        for preset in ["high", "balanced", "saver"]:
            v.get(f"/config?preset={preset}")
            cpu0 = harness.cpu_seconds(v.pid)
            fps = stream_rate(v, seconds)
            cpu = harness.cpu_seconds(v.pid) - cpu0
            per_frame = cpu / max(fps * seconds, 1) * 1000
            print(f"{preset:9s} /stream {fps:5.1f} frames/s  ratio to helper {fps / reference:4.2f}  "
                  f"server CPU {per_frame:5.2f} ms/frame")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=10)
    args = ap.parse_args()
    with Xvfb() as x, harness.Device() as dev:
        dev.env["DISPLAY"] = x.display
        dev.env["DEVSIM_TICKER"] = "1"  # a window that changes at the capture's full rate
        window = subprocess.Popen([harness.DEVSIM, "window", dev.udid, "--fps", "60"], env=dev.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        window.stdout.readline()
        try:
            run(dev, args.seconds)
        finally:
            window.kill()
            window.wait()


if __name__ == "__main__":
    main()
