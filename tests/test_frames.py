"""The frame routes of the real vistrel on a devsim device: the /frame long poll and its ETags,
/stream's part framing, exact paths, and what a client that leaves mid-wait leaves behind.
devsim's frozen clock keeps the screen still; setting its time changes the screen.

Parallel screenshots read the screen at different moments after they start, so one that started
later may still show the screen from before a change: a change can publish the new picture, the
old one once more, then the new one again. The tests wait for the screen to settle rather than
count on exactly one new version."""

import http.client
import re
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


def stream_request(target="/stream", accept=None):
    extra = f"Accept: {accept}\r\n" if accept else ""
    return f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n{extra}\r\n".encode()


ADVANCED_HEAD = b"--frame\r\nContent-Type: image/jpeg\r\n\r\n"


class PartReader:
    """Finds JPEGs in a multipart/x-mixed-replace body as a client must: by each part's declared
    Content-Length when it has one, else by the next boundary line."""

    def __init__(self, chunks):
        self.chunks = chunks  # yields the body's bytes (the chunks of a chunked body)
        self.buf = b""

    def _fill(self, need_end=None, need_len=None):
        while (need_end is not None and need_end not in self.buf) or \
                (need_len is not None and len(self.buf) < need_len):
            self.buf += next(self.chunks)

    def frame(self):
        self._fill(need_end=b"\r\n\r\n")
        head, _, self.buf = self.buf.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        if lines[0] == b"":  # the CRLF that ended the previous part
            lines = lines[1:]
        assert lines[0] == b"--frame", head
        fields = dict(line.split(b": ", 1) for line in lines[1:])
        assert fields[b"Content-Type"] == b"image/jpeg", head
        if b"Content-Length" in fields:
            n = int(fields[b"Content-Length"])
            self._fill(need_len=n + 2)
            jpeg, self.buf = self.buf[:n], self.buf[n + 2:]
            return jpeg, False
        self._fill(need_end=b"\r\n--frame\r\n")
        at = self.buf.index(b"\r\n--frame\r\n")
        jpeg, self.buf = self.buf[:at], self.buf[at:]
        return jpeg, True


def proc_figures(pid):
    """(threads, resident kB, open descriptors) of a process."""
    fields = harness.proc_status(pid)
    return int(fields["Threads"][0]), int(fields["VmRSS"][0]), harness.open_fds(pid)


def held(headers):
    """The milliseconds the server says it held a /frame request for a newer frame."""
    m = re.fullmatch(r"hold;dur=(\d+)", headers["server-timing"])
    return int(m.group(1))


class StillScreen(unittest.TestCase):
    """A booted device whose clock is frozen, so frames change only when the test says so."""

    @classmethod
    def setUpClass(cls):
        cls.dev = cls.enterClassContext(Device()).boot_still()
        cls.v = cls.enterClassContext(Vistrel(cls.dev))
        cls.v.wait_frame()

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
        # Answered at once: the request was not held.
        self.assertEqual(headers["server-timing"], "hold;dur=0")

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
        self.assertAlmostEqual(held(headers), 5000, delta=300)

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
        # Held from its arrival, a little after the second slept here began, to the new frame.
        self.assertGreaterEqual(held(headers), 900)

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

    def test_both_part_forms_carry_every_frame_and_browsers_get_the_next_header_at_once(self):
        etag, body = self.settled()
        forms = [("/stream", None, False), ("/stream", "image/avif,image/webp,*/*;q=0.8", True),
                 ("/stream", "text/html,application/xhtml+xml", True), ("/stream?advance=1", None, True),
                 ("/stream?advance=0", "image/png", False)]
        readers = []
        try:
            for target, accept, advanced in forms:
                r = Reader(self.v.port)
                r.send(stream_request(target, accept))
                r.until(b"\r\n\r\n")
                readers.append((r, PartReader(iter(r.chunk, None)), advanced, target, accept))
            for r, parts, advanced, target, accept in readers:
                self.assertEqual(parts.frame(), (body, advanced), (target, accept))
            # The browser's form has the next part's header block right behind the frame, so a
            # still screen's frame is complete without waiting for another one.
            for r, parts, advanced, target, accept in readers:
                if advanced:
                    self.assertEqual(parts.buf, b"\r\n" + ADVANCED_HEAD)
            newest = self.changed(etag, time="09:44:00")
            for r, parts, advanced, target, accept in readers:
                for _ in range(version(newest[0]) - version(etag)):
                    jpeg, adv = parts.frame()
                    self.assertEqual(adv, advanced)
                    self.assertEqual(jpeg[:2], b"\xff\xd8")
                    if jpeg == newest[1]:
                        break
                else:
                    self.fail(f"{target} {accept}: the stream never sent frame {newest[0]}")
        finally:
            for r, *_ in readers:
                r.close()

    def test_only_get_and_head_reach_the_frame_routes(self):
        etag, body = self.settled()
        for method in ["POST", "PUT", "DELETE", "OPTIONS"]:
            for path in ["/frame", "/stream", "/", "/config?preset=saver"]:
                status, headers, got = self.v.request(method, path, timeout=3)
                self.assertEqual((status, headers.get("allow"), got),
                                 (405, "GET, HEAD", b"method not allowed\n"), (method, path))
        self.assertEqual(self.v.get("/config")[2], b'{"fps":30,"idb":1,"q":0,"w":0}\n')

    def test_head_stream_is_headers_alone_on_a_connection_that_stays_usable(self):
        etag, body = self.settled()
        conn = http.client.HTTPConnection("127.0.0.1", self.v.port, timeout=5)
        try:
            conn.request("HEAD", "/stream")
            r = conn.getresponse()
            self.assertEqual((r.status, r.getheader("content-type"), r.read()),
                             (200, "multipart/x-mixed-replace; boundary=frame", b""))
            conn.request("GET", "/frame")
            r = conn.getresponse()
            self.assertEqual((r.status, r.read()), (200, body))
        finally:
            conn.close()

    def test_clients_leaving_mid_wait_leave_nothing_behind(self):
        etag, _ = self.settled()
        request = f"GET /frame HTTP/1.1\r\nHost: 127.0.0.1\r\nIf-None-Match: {etag}\r\n\r\n".encode()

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
