"""The real vistrel against hostile and careless clients: the descriptor limit it raises at
start-up, the deadlines on a request's head, an idle connection and a write that makes no
progress, and the caps on /input bodies, JSON nesting and typed text. Each test bounds its own
size and time and measures the server process itself (/proc/PID)."""

import contextlib
import json
import os
import resource
import select
import socket
import tempfile
import threading
import time
import unittest

from harness import TOOLS, Device, Vistrel, open_fds, proc_status, wait_for

# The server's deadlines: a request head within 10 s, 75 s between requests on a kept-alive
# connection, 30 s for a write that takes no byte. The tests wait well past them.
HEAD_DEADLINE = 10
WRITE_DEADLINE = 30


def rss_kb(pid):
    return int(proc_status(pid)["VmRSS"][0])


def soft_fd_limit(pid):
    with open(f"/proc/{pid}/limits") as f:
        for line in f:
            if line.startswith("Max open files"):
                return int(line.split()[3])
    raise AssertionError("no descriptor limit in /proc")


def server_socket_inode(server_port, client_port):
    """The inode of the server's accepted end of the loopback connection from client_port, or None."""
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            cols = line.split()
            local, remote = cols[1].split(":")[1], cols[2].split(":")[1]
            # Inode 0: still in the listen queue, not yet accepted.
            if int(local, 16) == server_port and int(remote, 16) == client_port and cols[9] != "0":
                return cols[9]
    return None


def holds_socket(pid, inode):
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{fd}") == f"socket:[{inode}]":
                return True
        except FileNotFoundError:
            pass
    return False


def drain(sock, quiet=1.0):
    """Reads until nothing arrives for `quiet` seconds; the bytes read, or None at end of stream."""
    sock.settimeout(quiet)
    got = b""
    try:
        while chunk := sock.recv(1 << 20):
            got += chunk
        return None
    except socket.timeout:
        return got


def closed_within(sock, seconds):
    """True when the server closes the connection within `seconds` (bytes it sends are read)."""
    sock.settimeout(seconds)
    end = time.monotonic() + seconds
    try:
        while time.monotonic() < end:
            if not sock.recv(65536):
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False
    return False


def raw(port, data=b""):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    if data:
        s.sendall(data)
    return s


def post_raw(port, body, extra=b""):
    """POSTs the body to /input on a new connection: (status, response body)."""
    with raw(port) as s:
        s.sendall(b"POST /input HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra +
                  b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body))
        try:
            s.sendall(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before the body was read
        data = b""
        try:
            while chunk := s.recv(65536):
                data += chunk
        except ConnectionResetError:
            pass
    head, _, rest = data.partition(b"\r\n\r\n")
    return int(head.split()[1]), rest


def lower_soft_limit(n):
    def set_limit():
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (n, hard))
    return set_limit


class Descriptors(unittest.TestCase):
    def test_soft_limit_is_raised_so_idle_sockets_do_not_stop_frames(self):
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 2048:
            self.skipTest(f"hard descriptor limit {hard} leaves no room above the soft one")
        with Device() as dev, contextlib.ExitStack() as stack:
            # The start-up of vistrel inherits a low soft limit, as from a login shell.
            orig = resource.getrlimit(resource.RLIMIT_NOFILE)
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, hard))
            try:
                v = stack.enter_context(Vistrel(dev))
            finally:
                resource.setrlimit(resource.RLIMIT_NOFILE, orig)
            self.assertEqual(soft_fd_limit(v.pid), hard)
            v.wait_frame()
            before = open_fds(v.pid)
            # More idle connections than the soft limit it was started with, all taken (the
            # screenshot workers' own descriptors come and go meanwhile, a few at a time);
            # the head deadline closes them after 10 s.
            idle = [raw(v.port) for _ in range(600)]
            wait_for(lambda: open_fds(v.pid) >= before + 580, timeout=8, what="the idle connections")
            status, _, body = v.get("/frame", timeout=10)
            self.assertEqual((status, body[:2]), (200, b"\xff\xd8"))
            self.assertNotIn("Too many open files", v.log())
            for s in idle:
                s.close()
            wait_for(lambda: open_fds(v.pid) <= before + 10, timeout=30, what="the descriptors back")


class Deadlines(unittest.TestCase):
    def test_half_sent_heads_are_closed_while_kept_alive_connections_and_quiet_streams_wait(self):
        with Device() as dev:
            dev.boot_still()
            with Vistrel(dev) as v:
                v.wait_frame()
                half = raw(v.port, b"GET /frame HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                silent = raw(v.port)
                kept = raw(v.port, b"GET /config HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                kept.recv(65536)
                stream = raw(v.port, b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assertTrue(drain(stream), "the stream's first frame")
                self.assertTrue(closed_within(half, HEAD_DEADLINE + 20), "half-sent head held open")
                self.assertTrue(closed_within(silent, 1), "silent connection held open")
                # Past the head deadline, the kept-alive connection still serves; and a stream
                # whose screen does not change waits for its next frame past the write deadline.
                time.sleep(WRITE_DEADLINE + 3 - HEAD_DEADLINE)
                kept.sendall(b"GET /config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                self.assertIn(b"200 OK", kept.recv(65536))
                self.assertEqual(drain(stream), b"", "a frame of a still screen")
                dev.set(time="09:42:00")
                stream.settimeout(30)
                more = stream.recv(65536)
                self.assertIn(b"\r\n--frame\r\n", more[:20], more[:40])
                for s in (half, silent, kept, stream):
                    s.close()

    def test_a_stream_client_that_takes_nothing_is_cut_and_its_descriptor_freed(self):
        with Device() as dev:
            dev.boot()
            # A running clock makes a new screen every second: a reader that takes nothing
            # fills its buffers and the server's write stops making progress.
            with Vistrel(dev) as v:
                v.wait_frame()
                stalled = socket.socket()
                stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                stalled.connect(("127.0.0.1", v.port))
                stalled.sendall(b"GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                inode = wait_for(lambda: server_socket_inode(v.port, stalled.getsockname()[1]),
                                 what="the stream's connection")
                wait_for(lambda: holds_socket(v.pid, inode), what="vistrel to take the connection")
                # Frames of about 100 KB a second fill the server's send buffer (a few MB at
                # most) within a minute or so; then the write deadline ends the response.
                wait_for(lambda: not holds_socket(v.pid, inode), timeout=240, interval=1,
                         what="the stalled stream to be cut")
                self.assertEqual(v.get("/frame", timeout=10)[0], 200)
                # What the kernel had buffered is still delivered, then the end of the stream.
                stalled.settimeout(60)
                end = time.monotonic() + 120
                while stalled.recv(1 << 20):
                    self.assertLess(time.monotonic(), end, "no end of stream after the cut")
                stalled.close()


def status_of(sock, timeout=30):
    """The status code of the reply read from `sock`, or None when it closed without one."""
    sock.settimeout(timeout)
    data = b""
    try:
        while b"\r\n" not in data and (chunk := sock.recv(4096)):
            data += chunk
    except (ConnectionResetError, socket.timeout):
        pass
    return int(data.split()[1]) if data else None


class Heads(unittest.TestCase):
    def test_heads_are_bounded_one_by_one_and_all_together(self):
        with Device() as dev, Vistrel(dev) as v:
            v.wait_frame()
            # (size of one header field, the status): 16 KiB for the whole head.
            for size, status in [(15 * 1024, 200), (17 * 1024, 431), (1 << 20, 431)]:
                with self.subTest(size=size), raw(v.port) as s:
                    try:
                        s.sendall(b"GET /config HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                                  b"a" * size + b"\r\n\r\n")
                    except (BrokenPipeError, ConnectionResetError):
                        pass  # refused before the rest was read
                    self.assertEqual(status_of(s), status)
            # Heads that never end, each just under the limit: together they may hold 4 MiB at
            # most, so that the last of 400 find the server full and may ask again.
            unfinished = []
            for _ in range(400):
                s = raw(v.port, b"GET /config HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " +
                        b"a" * (12 * 1024))
                unfinished.append(s)
            busy, end = [], time.monotonic() + 30
            while not busy and time.monotonic() < end:
                ready, _, _ = select.select(unfinished, [], [], 1)
                for s in ready:
                    try:
                        head = s.recv(4096)
                    except ConnectionResetError:
                        head = b""
                    if head.startswith(b"HTTP/1.1 503"):
                        busy.append(head)
            self.assertTrue(busy, "no head was refused")
            self.assertIn(b"\r\nRetry-After: 1\r\n", busy[0])
            for s in unfinished:
                s.close()
            wait_for(lambda: v.get("/config")[0] == 200, what="the server to answer again")


class Bodies(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dev = cls.enterClassContext(Device())
        cls.v = cls.enterClassContext(Vistrel(cls.dev))

    def test_bodies_over_64_kib_are_refused(self):
        text = json.dumps({"action": "text", "text": "a" * (64 * 1024)}).encode()
        self.assertEqual(post_raw(self.v.port, text), (413, b"request body too large\n"))
        fits = json.dumps({"action": "tap", "x": 0.5, "y": 0.5, "pad": " " * 60000}).encode()
        self.assertEqual(post_raw(self.v.port, fits)[0], 204)

    def test_deeply_nested_bodies_cost_no_lasting_memory(self):
        bomb = b"[" * (60 * 1024)
        post_raw(self.v.port, bomb)  # warms up the allocator and the blocking pool
        before = rss_kb(self.v.pid)
        results = []
        lock = threading.Lock()

        def send():
            r = post_raw(self.v.port, bomb)
            with lock:
                results.append(r)

        threads = [threading.Thread(target=send) for _ in range(40)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(results, [(400, b"bad json\n")] * 40)
        # Building the trees these bodies describe took several megabytes each, 40 at once a few
        # hundred, and the memory stayed with the process; refused at once, they cost their
        # bytes and the threads' working memory.
        self.assertLess(rss_kb(self.v.pid), before + 64 * 1024)

    def test_texts_that_cannot_be_one_idb_argument_are_refused(self):
        cases = [
            ({"action": "text", "text": "ab\u0000cd"}, 400, b"text contains a NUL byte\n"),
            ({"action": "text", "text": "x" * 20000}, 413, b"text too long: 20000 bytes, at most 16384\n"),
            (None, 400, b"bad json\n"),
        ]
        before = len(self.dev.idb_commands())
        for body, status, message in cases:
            self.assertEqual(post_raw(self.v.port, json.dumps(body).encode()), (status, message), body)
        self.assertEqual(len(self.dev.idb_commands()), before)

    def test_failure_log_lines_stay_readable(self):
        self.dev.set(idb_fail_with="boom " * 2000)
        try:
            self.assertEqual(self.v.post_json("/input", {"action": "text", "text": "y" * 16000})[0], 204)
        finally:
            self.dev.set(idb_fail_with="")
        self.v.wait_log("idb [ui text yyy")
        lines = [l for l in self.v.log().splitlines() if "idb [ui text" in l]
        self.assertTrue(lines)
        self.assertLess(max(len(l) for l in lines), 1000, lines[0][:200])
        self.assertIn("more bytes)] failed", lines[0])


# A client's text (or a tool's output) that would start a line of its own that looks like the
# server's, retitle the operator's terminal, and break or reorder the line where it is shown.
FORGERY = "\n1999/01/01 00:00:00 forged\u001b]0;pwned\u0007\u2028\u202e"


def shown(text):
    """The forgery as a log line shows it."""
    return (text.replace("\n", "\\n").replace("\u001b", "\\u001b").replace("\u0007", "\\u0007")
            .replace("\u2028", "\\u2028").replace("\u202e", "\\u202e"))


class LogLines(unittest.TestCase):
    def stand_in_xcrun(self, folder):
        """An xcrun whose simctl fails every PNG screenshot with the forgery as its output, and
        runs devsim's simctl for everything else."""
        simctl, xcrun = os.path.join(folder, "simctl"), os.path.join(folder, "xcrun")
        output = os.path.join(folder, "output")
        with open(output, "w", encoding="utf-8") as f:
            f.write(FORGERY)
        with open(simctl, "w") as f:
            f.write(f'#!/bin/sh\ncase "$*" in *--type=png*) cat {output}; exit 1;; esac\n'
                    f'exec {os.path.join(TOOLS, "simctl")} "$@"\n')
        with open(xcrun, "w") as f:
            f.write(f'#!/bin/sh\n[ "$1" = "-f" ] && echo {simctl} && exit 0\n'
                    f'exec {os.path.join(TOOLS, "xcrun")} "$@"\n')
        for path in (simctl, xcrun):
            os.chmod(path, 0o755)
        return xcrun

    def test_clients_and_tools_cannot_forge_a_line_or_reach_the_terminal(self):
        with Device() as dev, tempfile.TemporaryDirectory() as d, \
                Vistrel(dev, xcrun=self.stand_in_xcrun(d)) as v:
            dev.set(idb_fail_with="no")
            # (what is sent, the line that logs it)
            cases = [
                (lambda: v.post_json("/input", {"action": "text", "text": "hi" + FORGERY}),
                 f"idb [ui text hi{shown(FORGERY)}] failed: exit status 1 (no)"),
                (lambda: v.post_json("/input", {"action": "button", "button": "x" + FORGERY}),
                 f"idb [ui button X{shown(FORGERY.upper())}] failed: exit status 1 (no)"),
                (lambda: v.get("/screenshot.png"),
                 f"screenshot failed: exit status 1 ({shown(FORGERY)})"),
            ]
            for send, line in cases:
                with self.subTest(line):
                    send()
                    v.wait_log(line)
                    log = v.log()
                    self.assertFalse([l for l in log.split("\n") if l.startswith("1999")], log)
                    for raw_char in "\u001b\u0007\u2028\u202e":
                        self.assertNotIn(raw_char, log)

if __name__ == "__main__":
    unittest.main()
