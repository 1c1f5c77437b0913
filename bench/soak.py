#!/usr/bin/env python3
"""Soak: the three programs under steady use for a set time, sampling what each holds.

- vistrel on a devsim device with 20 /stream readers, 20 long polls, a tap every 200 ms and
  clients that connect and vanish (half a request, a stream dropped mid-frame); every sample reads
  the server's resident memory, open descriptors, threads and children (zombies counted apart);
- lenstrap capturing a changing devsim window, sampled the same way (when built, under $DISPLAY);
- murmelo run back to back (status, and speak into a file), counting failures and left-over
  processes (when built).

Memory is compared between the first sample after the warm-up and the last; descriptors and
threads between the server's idle state before the clients start and after they stop.

    python3 bench/soak.py [--seconds 300] [--interval 10] [--murmelo-runs 300]

With --pipeline, the demo's pipeline instead (scripts/demo): devsim booted with its clock
running and its "Simulator" window on an X server (the run's own Xvfb when DISPLAY is unset),
live drag installed, and vistrel with an access token capturing the window through lenstrap at
60 frames a second; 10 /stream readers, 5 long polls and a tap every second, all showing the
token. Every sample reads the resident memory of vistrel, lenstrap, the devsim window and devsim
boot; a reader that receives nothing for 5 s counts a stall (the clock changes the screen every
second), and every tap must be answered with 204.

    python3 bench/soak.py --pipeline [--seconds 600] [--interval 30]
"""

import argparse
import contextlib
import http.client
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
import harness  # noqa: E402


def proc_sample(pid):
    """Resident memory (KiB), descriptors, threads, live children and zombie children of pid."""
    rss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = len(os.listdir(f"/proc/{pid}/task"))
    states = [state for ppid, state, _ in harness.processes().values() if ppid == pid]
    children, zombies = len(states), states.count("Z")
    return {"rss_kib": rss, "fds": fds, "threads": threads, "children": children, "zombies": zombies}


class Clients:
    """Client threads against one vistrel, counting what they see; each runs until stop is set."""

    JOIN = 15  # seconds each thread gets to see stop and end

    def __init__(self, port, counts):
        self.port = port
        self.stop = threading.Event()
        self.counts = dict.fromkeys(counts, 0)
        self.lock = threading.Lock()
        self.threads = []

    def add(self, key, n=1):
        with self.lock:
            self.counts[key] += n

    def start(self):
        for t in self.threads:
            t.start()

    def join(self):
        self.stop.set()
        for t in self.threads:
            t.join(timeout=self.JOIN)


class Load(Clients):
    """The load of the long soak: streams, long polls, taps and clients that vanish."""

    def __init__(self, port, streams=20, polls=20, tap_every=0.2):
        super().__init__(port, ["stream_bytes", "polls", "taps", "vanished", "errors"])
        self.threads = [threading.Thread(target=self.stream, daemon=True) for _ in range(streams)]
        self.threads += [threading.Thread(target=self.poll, daemon=True) for _ in range(polls)]
        self.threads += [threading.Thread(target=self.tap, args=(tap_every,), daemon=True),
                         threading.Thread(target=self.vanish, daemon=True)]

    def stream(self):
        while not self.stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                    s.sendall(b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    while not self.stop.is_set():
                        data = s.recv(65536)
                        if not data:
                            break
                        self.add("stream_bytes", len(data))
            except OSError:
                self.add("errors")
                time.sleep(0.5)

    def poll(self):
        etag = ""
        while not self.stop.is_set():
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
            try:
                conn.request("GET", "/frame", headers={"If-None-Match": etag} if etag else {})
                r = conn.getresponse()
                r.read()
                etag = r.getheader("ETag") or etag
                self.add("polls")
            except OSError:
                self.add("errors")
                time.sleep(0.5)
            finally:
                conn.close()

    def tap(self, every):
        while not self.stop.wait(every):
            body = '{"action":"tap","x":%.3f,"y":%.3f}' % (random.random(), random.random())
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
            try:
                conn.request("POST", "/input", body=body, headers={"Content-Type": "application/json"})
                conn.getresponse().read()
                self.add("taps")
            except OSError:
                self.add("errors")
            finally:
                conn.close()

    def vanish(self):
        """Clients that go away at the worst moments: inside a request head, inside a stream."""
        heads = [b"GET /frame HTTP/1.1\r\nHo", b"GET /stream HTTP/1.1\r\nHost: x\r\n\r\n", b"POST /input HTTP/1.1\r\n"]
        while not self.stop.wait(0.05):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    s.sendall(random.choice(heads))
                    s.settimeout(0.3)
                    try:
                        if random.random() < 0.5:
                            s.recv(random.randint(1, 200000))
                    except socket.timeout:
                        pass
                    # A reset rather than an orderly close, as a client that crashed would leave.
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                self.add("vanished")
            except OSError:
                self.add("errors")


def sample_loop(name, pid, seconds, interval, out):
    end = time.monotonic() + seconds
    start = time.monotonic()
    while True:
        s = proc_sample(pid)
        s["t"] = round(time.monotonic() - start)
        out.append(s)
        print(f"{name} t={s['t']:>5}s rss={s['rss_kib']:>7} KiB fds={s['fds']:>4} threads={s['threads']:>3} "
              f"children={s['children']} zombies={s['zombies']}", flush=True)
        if time.monotonic() >= end:
            return
        time.sleep(min(interval, max(0.0, end - time.monotonic())))


def soak_vistrel(seconds, interval):
    with harness.Device() as dev:
        dev.boot()
        with harness.Vistrel(dev) as v:
            return drive_vistrel(v, seconds, interval)


def drive_vistrel(v, seconds, interval):
    v.wait_frame()
    time.sleep(2)
    idle = proc_sample(v.pid)
    load = Load(v.port)
    load.start()
    time.sleep(max(3, min(60, seconds / 10)))  # warm-up: every client connected, caches filled
    samples = []
    sample_loop("vistrel", v.pid, seconds, interval, samples)
    load.join()
    time.sleep(3)
    after = proc_sample(v.pid)
    print(f"vistrel clients: {load.counts}")
    first, last = samples[0], samples[-1]
    growth = (last["rss_kib"] - first["rss_kib"]) / max(1, first["rss_kib"])
    ok = (abs(growth) <= 0.05 and after["fds"] <= idle["fds"] and after["threads"] <= idle["threads"]
          and max(s["zombies"] for s in samples) == 0 and after["zombies"] == 0
          and load.counts["stream_bytes"] > 0 and load.counts["taps"] > 0)
    print(f"vistrel verdict: {'PASS' if ok else 'FAIL'}: memory {growth:+.1%} from first to last sample; "
          f"idle before {idle['fds']} fds / {idle['threads']} threads, after {after['fds']} / {after['threads']}; "
          f"zombies {after['zombies']}")
    return ok


def soak_lenstrap(seconds, interval):
    lenstrap = os.path.join(harness.BIN, "lenstrap")
    if not os.path.exists(lenstrap) or not os.environ.get("DISPLAY"):
        print("lenstrap: skipped (not built, or no DISPLAY)")
        return True
    with harness.Device() as dev:
        env = dict(dev.env, DEVSIM_TICKER="1")
        window = subprocess.Popen([harness.DEVSIM, "window", dev.udid], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(1)
            cap = subprocess.Popen([lenstrap, "--app", "Simulator", "--fps", "30"], env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            received = [0]

            def drain():
                while True:
                    data = cap.stdout.read(65536)
                    if not data:
                        return
                    received[0] += len(data)

            reader = threading.Thread(target=drain, daemon=True)
            reader.start()
            time.sleep(3)
            samples = []
            sample_loop("lenstrap", cap.pid, seconds, interval, samples)
            cap.terminate()
            cap.wait()
            first, last = samples[0], samples[-1]
            growth = (last["rss_kib"] - first["rss_kib"]) / max(1, first["rss_kib"])
            ok = abs(growth) <= 0.05 and last["fds"] <= first["fds"] and received[0] > 0
            print(f"lenstrap verdict: {'PASS' if ok else 'FAIL'}: memory {growth:+.1%}, fds {first['fds']} -> "
                  f"{last['fds']}, threads {first['threads']} -> {last['threads']}, {received[0]} bytes read")
            return ok
        finally:
            window.kill()
            window.wait()


def soak_murmelo(runs):
    murmelo = os.path.join(harness.BIN, "murmelo")
    if not os.path.exists(murmelo):
        print("murmelo: skipped (not built)")
        return True
    failures = 0
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(runs):
            out = os.path.join(tmp, "s.wav")
            cmd = [murmelo, "status"] if i % 2 == 0 else [murmelo, "speak", "--out", out]
            r = subprocess.run(cmd, input=b"soak run %d" % i, capture_output=True, timeout=60)
            failures += r.returncode != 0 or not r.stdout.endswith(b"}\n")
    left = subprocess.run(["pgrep", "-x", "murmelo"], capture_output=True, text=True).stdout.split()
    ok = failures == 0 and not left
    print(f"murmelo verdict: {'PASS' if ok else 'FAIL'}: {runs} runs in {time.monotonic() - started:.1f} s, "
          f"{failures} failed, {len(left)} left running")
    return ok


class PipelineLoad(Clients):
    """The demo pipeline's clients, each showing the token, until stop is set: /stream readers
    that count the stretches in which nothing arrived, long polls, and taps."""

    STALL = 5.0  # seconds without a byte on a stream whose screen changes every second
    JOIN = 30

    def __init__(self, port, token, readers, polls, tap_every):
        super().__init__(port, ["stream_bytes", "stalls", "polls_200", "polls_304", "taps_sent",
                                "taps_answered", "errors"])
        self.auth = {"Authorization": f"Bearer {token}"}
        self.slowest_tap = 0.0
        self.threads = [threading.Thread(target=self.read_stream, daemon=True) for _ in range(readers)]
        self.threads += [threading.Thread(target=self.poll, daemon=True) for _ in range(polls)]
        self.threads.append(threading.Thread(target=self.tap, args=(tap_every,), daemon=True))

    def read_stream(self):
        head = (b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                self.auth["Authorization"].encode() + b"\r\n\r\n")
        while not self.stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
                    s.sendall(head)
                    s.settimeout(self.STALL)
                    while not self.stop.is_set():
                        try:
                            data = s.recv(65536)
                        except socket.timeout:
                            self.add("stalls")
                            continue
                        if not data:
                            break
                        self.add("stream_bytes", len(data))
            except OSError:
                self.add("errors")
                time.sleep(0.5)

    def poll(self):
        etag = ""
        conn = None
        while not self.stop.is_set():
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=15)
                headers = dict(self.auth, **({"If-None-Match": etag} if etag else {}))
                conn.request("GET", "/frame", headers=headers)
                r = conn.getresponse()
                r.read()
                etag = r.getheader("ETag") or etag
                self.add("polls_200" if r.status == 200 else "polls_304" if r.status == 304 else "errors")
            except (OSError, http.client.HTTPException):
                self.add("errors")
                conn = None
                time.sleep(0.5)

    def tap(self, every):
        while not self.stop.wait(every):
            body = '{"action":"tap","x":%.3f,"y":%.3f}' % (random.random(), random.random())
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            self.add("taps_sent")
            sent = time.monotonic()
            try:
                conn.request("POST", "/input", body=body,
                             headers=dict(self.auth, **{"Content-Type": "application/json"}))
                r = conn.getresponse()
                r.read()
                if r.status == 204:
                    self.add("taps_answered")
                with self.lock:
                    self.slowest_tap = max(self.slowest_tap, time.monotonic() - sent)
            except (OSError, http.client.HTTPException):
                self.add("errors")
            finally:
                conn.close()


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def soak_pipeline(seconds, interval, readers=10, polls=5, tap_every=1.0):
    from test_lenstrap_list import LENSTRAP, Xvfb
    if not os.path.exists(LENSTRAP):
        print("pipeline: lenstrap is not built")
        return False
    token = "soak-" + "".join(random.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(22))
    with harness.Device() as dev, contextlib.ExitStack() as stack:
        display = os.environ.get("DISPLAY") or stack.enter_context(Xvfb()).display
        subprocess.run([os.path.join(harness.SOURCE, "tools", "devsim", "install-fbidb"), dev.home],
                       check=True, capture_output=True)
        dev.env.update(DISPLAY=display, PATH=harness.TOOLS + os.pathsep + dev.env["PATH"])
        dev.boot()
        window = subprocess.Popen([harness.DEVSIM, "window", dev.udid], env=dev.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        stack.callback(lambda: (window.kill(), window.wait(), window.stdout.close()))
        if not window.stdout.readline():
            print("pipeline: devsim window did not open")
            return False
        v = stack.enter_context(harness.Vistrel(
            dev, extra_args=["-sck", LENSTRAP, "-fps", "60", "-token", token]))
        v.wait_frame(headers={"Authorization": f"Bearer {token}"})
        helper = harness.wait_for(lambda: [p for p, (ppid, _, cmd) in harness.processes().items()
                                           if ppid == v.pid and LENSTRAP in cmd], what="lenstrap")[0]
        pids = {"vistrel": v.pid, "lenstrap": helper, "devsim window": window.pid,
                "devsim boot": dev._boot.pid}
        time.sleep(2)
        at_start = {name: rss_mib(pid) for name, pid in pids.items()}
        load = PipelineLoad(v.port, token, readers, polls, tap_every)
        load.start()
        started = time.monotonic()
        samples = []
        while True:
            t = time.monotonic() - started
            row = {name: rss_mib(pid) for name, pid in pids.items()}
            samples.append((t, row))
            with load.lock:
                counts = dict(load.counts)
            print(f"pipeline t={t:>5.0f}s " + " ".join(f"{n}={m:.1f}MiB" for n, m in row.items()) +
                  f" stalls={counts['stalls']} taps={counts['taps_answered']}/{counts['taps_sent']}",
                  flush=True)
            if t >= seconds:
                break
            time.sleep(min(interval, max(0.0, seconds - t)))
        load.join()
        print(f"pipeline clients: {load.counts}, slowest tap answer {load.slowest_tap:.2f} s")
        half = [row for t, row in samples if t >= seconds / 2]
        flat = {}
        for name in pids:
            # Flat: over the second half of the run, nothing grows by more than 5% (or 1 MiB).
            mid, last = half[0][name], half[-1][name]
            flat[name] = last - mid <= max(1.0, 0.05 * mid)
            print(f"pipeline memory {name}: {at_start[name]:.1f} MiB at the start, "
                  f"{samples[0][1][name]:.1f} with the clients on, {mid:.1f} at half time, "
                  f"{last:.1f} at the end, most {max(r[name] for _, r in samples):.1f}")
        c = load.counts
        grew = [n for n, f in flat.items() if not f]
        ok = (not grew and c["stalls"] == 0 and c["taps_sent"] > 0
              and c["taps_answered"] == c["taps_sent"] and c["stream_bytes"] > 0)
        print(f"pipeline verdict: {'PASS' if ok else 'FAIL'}: "
              f"{'memory flat in the second half' if not grew else 'grew: ' + ', '.join(grew)}, "
              f"{c['stalls']} stalls, {c['taps_answered']} of {c['taps_sent']} taps answered")
        return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=300)
    ap.add_argument("--interval", type=float, default=10)
    ap.add_argument("--murmelo-runs", type=int, default=300)
    ap.add_argument("--pipeline", action="store_true",
                    help="soak the demo's pipeline (vistrel, lenstrap, devsim) instead")
    a = ap.parse_args()
    if a.pipeline:
        return 0 if soak_pipeline(a.seconds, a.interval) else 1
    results = {}
    threads = [threading.Thread(target=lambda: results.__setitem__("vistrel", soak_vistrel(a.seconds, a.interval))),
               threading.Thread(target=lambda: results.__setitem__("lenstrap", soak_lenstrap(a.seconds, a.interval)))]
    for t in threads:
        t.start()
    results["murmelo"] = soak_murmelo(a.murmelo_runs)
    for t in threads:
        t.join()
    ok = all(results.values())
    print(f"soak verdict: {'PASS' if ok else 'FAIL'} ({', '.join(f'{k} {v}' for k, v in results.items())})")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
