"""The frame routes of the real vistrel on a devsim device: the /frame long poll and its ETags,
/stream's part framing, exact paths, and what a client that leaves mid-wait leaves behind.
devsim's frozen clock keeps the screen still; setting its time changes the screen.

Parallel screenshots read the screen at different moments after they start, so one that started
later may still show the screen from before a change: a change can publish the new picture, the
old one once more, then the new one again. The tests wait for the screen to settle rather than
count on exactly one new version."""

import http.client
import os
import socket
import threading
import time
import unittest

import harness
from harness import Device, Vistrel

UNKNOWN_UDID = "00000000-0000-0000-0000-000000000000"


def version(etag):
    return int(etag.strip('"'))


def part(jpeg):
    return b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(jpeg) + jpeg + b"\r\n"


class Reader:
    """A raw connection: exactly the bytes the server sent, with deadlines."""

    def __init__(self, port, rcvbuf=None):
        self.sock = socket.socket()
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(30)
        self.sock.connect(("127.0.0.1", port))
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def until(self, delim):
        while delim not in self.buf:
            more = self.sock.recv(65536)
            if not more:
                raise AssertionError("connection closed")
            self.buf += more
        at = self.buf.index(delim) + len(delim)
        out, self.buf = self.buf[:at], self.buf[at:]
        return out

    def exactly(self, n):
        while len(self.buf) < n:
            more = self.sock.recv(65536)
            if not more:
                raise AssertionError("connection closed")
            self.buf += more
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def chunk(self):
        size = int(self.until(b"\r\n")[:-2], 16)
        data = self.exactly(size)
        assert self.exactly(2) == b"\r\n"
        return data

    def close(self):
        self.sock.close()


def stream_request():
    return b"GET /stream HTTP/1.1\r\nHost: t\r\n\r\n"


def proc_figures(pid):
    """(threads, resident kB, open descriptors) of a process."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return int(fields["Threads"][0]), int(fields["VmRSS"][0]), len(os.listdir(f"/proc/{pid}/fd"))


class StillScreen(unittest.TestCase):
    """A booted device whose clock is frozen, so frames change only when the test says so."""

    @classmethod
    def setUpClass(cls):
        cls.dev = Device().__enter__()
        cls.dev.boot()
        cls.dev.set(clock="frozen", time="09:41:00")
        cls.v = Vistrel(cls.dev).__enter__()
        cls.v.wait_frame()

    @classmethod
    def tearDownClass(cls):
        cls.v.__exit__(None, None, None)
        cls.dev.__exit__(None, None, None)

    def newest(self):
        status, headers, body = self.v.get("/frame")
        self.assertEqual(status, 200)
        return headers["etag"], body

    def settled(self):
        """The newest frame once the screen has stopped changing (a capture may be in flight)."""
        last = self.newest()
        end = time.monotonic() + 30
        while time.monotonic() < end:
            time.sleep(0.6)
            now = self.newest()
            if now == last:
                return now
            last = now
        self.fail("the screen never settled")

    def changed(self, etag, **values):
        """Sets the device's state and returns the newest frame once the new screen has settled."""
        self.dev.set(**values)
        harness.wait_for(lambda: self.newest()[0] != etag, what="a frame of the new screen")
        return self.settled()

    def read_through(self, reader, etag, newest):
        """Reads /stream parts until the newest frame's; the one-slot queue may skip some between."""
        for _ in range(version(newest[0]) - version(etag)):
            if reader.chunk() == part(newest[1]):
                return
        self.fail(f"the stream never sent frame {newest[0]}")

    def test_frame_is_the_newest_jpeg_with_its_etag(self):
        status, headers, body = self.v.get("/frame")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "image/jpeg")
        self.assertEqual(headers["cache-control"], "no-store")
        self.assertRegex(headers["etag"], r'^"[1-9][0-9]*"$')
        self.assertEqual(body[:2], b"\xff\xd8")
        self.assertEqual(int(headers["content-length"]), len(body))

    def test_still_screen_long_poll_ends_with_304_and_the_same_etag(self):
        etag, _ = self.settled()
        start = time.monotonic()
        status, headers, body = self.v.get("/frame", headers={"If-None-Match": etag})
        elapsed = time.monotonic() - start
        # The server's 5-second timer ends the wait: room for scheduling, not for a longer timer.
        self.assertGreaterEqual(elapsed, 4.5)
        self.assertLess(elapsed, 5.8)
        self.assertEqual((status, headers.get("etag"), headers.get("cache-control"), body),
                         (304, etag, "no-store", b""))

    def test_frame_arriving_during_the_wait_answers_it_with_the_next_etag(self):
        etag, old = self.settled()
        answer = {}
        def poll():
            answer["r"] = self.v.get("/frame", headers={"If-None-Match": etag})
        t = threading.Thread(target=poll)
        t.start()
        time.sleep(1)
        self.assertNotIn("r", answer, "answered before the screen changed")
        self.dev.set(time="09:42:00")
        t.join(30)
        status, headers, body = answer["r"]
        self.assertEqual(status, 200)
        self.assertGreater(version(headers["etag"]), version(etag))
        self.assertNotEqual(body, old)

    def test_other_tags_get_the_newest_frame_at_once(self):
        etag, body = self.settled()
        for tag in ['"0"', "W/" + etag, etag + ', "0"', "*"]:
            status, headers, got = self.v.get("/frame", headers={"If-None-Match": tag}, timeout=3)
            self.assertEqual((status, headers["etag"], got), (200, etag, body), tag)

    def test_stream_starts_with_the_current_frame_in_exact_part_framing(self):
        etag, body = self.settled()
        r = Reader(self.v.port)
        try:
            r.send(stream_request())
            head = r.until(b"\r\n\r\n").decode()
            self.assertTrue(head.startswith("HTTP/1.1 200 OK\r\n"), head)
            self.assertIn("\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n", head)
            self.assertIn("\r\nCache-Control: no-cache\r\n", head)
            self.assertEqual(r.chunk(), part(body))
            self.read_through(r, etag, self.changed(etag, time="09:43:00"))
        finally:
            r.close()

    def test_stalled_stream_client_does_not_hold_up_the_others(self):
        etag, body = self.settled()
        stalled = Reader(self.v.port, rcvbuf=4096)
        reader = Reader(self.v.port)
        try:
            stalled.send(stream_request())
            reader.send(stream_request())
            reader.until(b"\r\n\r\n")
            self.assertEqual(reader.chunk(), part(body))
            for i in range(3):
                newest = self.changed(etag, time=f"10:0{i}:00")
                self.read_through(reader, etag, newest)
                etag = newest[0]
        finally:
            stalled.close()
            reader.close()

    def test_paths_match_exactly(self):
        for path in ["/frame/", "/frame/x", "/stream/", "/index.html", "/framex"]:
            status, headers, body = self.v.get(path, timeout=3)
            self.assertEqual((status, body), (404, b"404 page not found\n"), path)
            self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")

    def test_every_method_reaches_frame(self):
        etag, body = self.settled()
        for method in ["POST", "PUT", "DELETE", "OPTIONS"]:
            status, headers, got = self.v.request(method, "/frame", timeout=3)
            self.assertEqual((status, got), (200, body), method)

    def test_clients_leaving_mid_wait_leave_nothing_behind(self):
        etag, _ = self.settled()
        request = f"GET /frame HTTP/1.1\r\nHost: t\r\nIf-None-Match: {etag}\r\n\r\n".encode()

        def batch(n=50):
            socks = [socket.create_connection(("127.0.0.1", self.v.port)) for _ in range(n)]
            for s in socks:
                s.sendall(request)
            time.sleep(0.1)
            for s in socks:
                s.close()

        def settled_figures():
            # Descriptors of the last closed connections go within moments; a leaked waiter keeps
            # its connection until the 5-second timeout, far longer than this allows.
            end = time.monotonic() + 2.5
            while True:
                figures = proc_figures(self.v.pid)
                if figures[2] <= before[2] + 4 or time.monotonic() > end:
                    return figures
                time.sleep(0.05)

        batch()  # warm up the allocator and the I/O threads
        time.sleep(1)
        before = proc_figures(self.v.pid)
        for _ in range(20):
            batch()
        threads, rss, fds = settled_figures()
        self.assertLessEqual(threads, before[0] + 2)
        self.assertLessEqual(fds, before[2] + 4)
        self.assertLess(rss, before[1] + 20 * 1024)
        self.assertEqual(self.v.get("/frame", headers={"If-None-Match": '"0"'}, timeout=5)[0], 200)


class NoFrames(unittest.TestCase):
    def test_no_frame_yet_is_503_with_or_without_a_tag(self):
        with Device() as dev, Vistrel(dev, udid=UNKNOWN_UDID) as v:
            for headers in [{}, {"If-None-Match": '"1"'}, {"If-None-Match": '"0"'}]:
                start = time.monotonic()
                status, h, body = v.get("/frame", headers=headers, timeout=5)
                self.assertLess(time.monotonic() - start, 4.5, "held like a long poll")
                self.assertEqual((status, body), (503, b"no frame yet\n"), headers)
                self.assertEqual(h["content-type"], "text/plain; charset=utf-8")
                self.assertEqual(h["x-content-type-options"], "nosniff")

    def test_stream_sends_nothing_before_the_first_frame(self):
        with Device() as dev, Vistrel(dev, udid=UNKNOWN_UDID) as v:
            r = Reader(v.port)
            try:
                r.send(stream_request())
                r.sock.settimeout(1.5)
                with self.assertRaises(socket.timeout):
                    r.sock.recv(1)
            finally:
                r.close()


if __name__ == "__main__":
    unittest.main()
