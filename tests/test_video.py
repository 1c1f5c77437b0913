"""/video of the real vistrel on a devsim device: fragmented MP4 that ffprobe and ffmpeg read as
H.264 at each preset's size, a key picture first for every viewer, a new init segment when the
device turns, nothing while the screen is still, an encoder only while someone watches, and the
guards every route has."""

import http.client
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest

import harness
from harness import Device, Vistrel, wait_for
from test_lenstrap_stream import jpeg_size


def boxes(data):
    """The top-level boxes of an MP4 byte string, as (type, body), while whole boxes last."""
    out, at = [], 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > len(data):
            break
        out.append((kind.decode("latin1"), data[at + 8:at + size]))
        at += size
    return out


def child(body, path):
    """The body of the box at `path` (["trak", "tkhd"]) inside a container's body."""
    for kind, inner in boxes(body):
        if kind == path[0]:
            return inner if len(path) == 1 else child(inner, path[1:])
    return None


def sizes(moov):
    """(coded width, coded height, picture width, picture height) of an init segment's moov."""
    tkhd = child(moov, ["trak", "tkhd"])
    stsd = child(moov, ["trak", "mdia", "minf", "stbl", "stsd"])
    avc1 = stsd[8 + 8:]  # the entry count, then the avc1 entry's head
    coded = struct.unpack(">HH", avc1[24:28])
    picture = struct.unpack(">II", tkhd[76:84])
    return coded[0], coded[1], picture[0] >> 16, picture[1] >> 16


def key_flags(moof):
    """Whether a fragment's one sample is a sync sample."""
    trun = child(moof, ["traf", "trun"])
    flags = struct.unpack(">I", trun[20:24])[0]
    return flags == 0x02000000


class Viewer:
    """A /video client on a raw connection: the chunked body as it comes, split into boxes."""

    def __init__(self, port, headers=""):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.sock.sendall(f"GET /video HTTP/1.1\r\nHost: 127.0.0.1\r\n{headers}\r\n".encode())
        self.raw = b""
        self.body = b""
        self.head = None

    def close(self):
        self.sock.close()

    def _read(self, timeout):
        self.sock.settimeout(timeout)
        try:
            more = self.sock.recv(1 << 20)
        except socket.timeout:
            return False
        if not more:
            raise AssertionError("the server closed /video")
        self.raw += more
        if self.head is None and b"\r\n\r\n" in self.raw:
            self.head, _, self.raw = self.raw.partition(b"\r\n\r\n")
        while self.head is not None and b"\r\n" in self.raw:
            size_line, _, rest = self.raw.partition(b"\r\n")
            size = int(size_line, 16)
            if len(rest) < size + 2:
                break
            self.body += rest[:size]
            self.raw = rest[size + 2:]
        return True

    def read_for(self, seconds):
        """Everything the body brings within `seconds`."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._read(max(0.01, end - time.monotonic()))
        return self.body

    def until_boxes(self, kinds, timeout=30):
        """Reads until the body's top-level boxes begin with `kinds` (a count of moof/mdat pairs
        and init segments), returning the boxes."""
        end = time.monotonic() + timeout
        while True:
            got = boxes(self.body)
            if [k for k, _ in got][:len(kinds)] == kinds:
                return got
            if time.monotonic() > end:
                raise AssertionError(f"/video gave {[k for k, _ in got]}, not {kinds}")
            self._read(0.2)


def settled(v, quiet=1.0):
    """Waits until the hub's newest frame has stayed the same for `quiet` seconds: parallel
    screenshots may publish the screen from before a change once more after the change."""
    etag, since = None, time.monotonic()
    end = time.monotonic() + 30
    while time.monotonic() - since < quiet:
        tag = v.wait_frame()[0]
        if tag != etag:
            etag, since = tag, time.monotonic()
        if time.monotonic() > end:
            raise AssertionError("the screen did not settle")
        time.sleep(0.05)


INIT = ["ftyp", "moov"]
PICTURE = ["moof", "mdat"]


def probe(path, *args):
    run = subprocess.run(["ffprobe", "-v", "error", *args, "-of", "default=nw=1", path],
                         capture_output=True, text=True, timeout=60)
    return run.returncode, run.stdout, run.stderr


@unittest.skipUnless(shutil.which("ffprobe"), "ffprobe is not installed (Debian: ffmpeg)")
class Players(unittest.TestCase):
    """What a player makes of `curl -o session.mp4 .../video`."""

    @classmethod
    def setUpClass(cls):
        cls.dev = cls.enterClassContext(Device()).boot()
        cls.v = cls.enterClassContext(Vistrel(cls.dev))
        cls.v.wait_frame()
        cls.tmp = cls.enterClassContext(tempfile.TemporaryDirectory())

    def record(self, name, seconds):
        viewer = Viewer(self.v.port)
        try:
            viewer.until_boxes(INIT + PICTURE)
            data = viewer.read_for(seconds)
        finally:
            viewer.close()
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_ffprobe_reads_h264_at_each_presets_size(self):
        # devsim's screen is 1179 x 2556: the odd sides are padded to even.
        for preset, size in [("saver", "400x868"), ("balanced", "600x1300"), ("high", "1180x2556")]:
            with self.subTest(preset=preset):
                self.v.get(f"/config?preset={preset}")
                # A frame in flight when the preset changed is still published at the old size.
                width = int(size.split("x")[0])
                wait_for(lambda: jpeg_size(self.v.wait_frame()[1])[0] in (width - 1, width),
                         what="a frame in the preset")
                path = self.record(f"{preset}.mp4", 0)
                rc, out, err = probe(path, "-show_entries", "stream=codec_name,width,height,profile")
                self.assertEqual((rc, err), (0, ""))
                fields = dict(line.split("=", 1) for line in out.splitlines())
                self.assertEqual(fields["codec_name"], "h264")
                self.assertEqual(f"{fields['width']}x{fields['height']}", size)
                self.assertIn(fields["profile"], ("Constrained Baseline", "Baseline", "Main"))

    def test_ffmpeg_decodes_two_seconds_without_an_error(self):
        self.v.get("/config?preset=balanced")
        path = self.record("two-seconds.mp4", 2.0)
        run = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "framemd5", "-"],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        # devsim's clock changes the screen once a second.
        self.assertGreaterEqual(run.stdout.count("\n0,"), 2)


class Stream(unittest.TestCase):
    def test_a_second_viewer_starts_at_a_key_picture_and_a_still_screen_sends_nothing(self):
        with Device() as dev, Vistrel(dev) as v:
            dev.boot_still()
            v.wait_frame()
            first = Viewer(v.port)
            second = None
            try:
                got = first.until_boxes(INIT + PICTURE)
                self.assertTrue(key_flags(got[2][1]))
                # A new frame: a picture that is not a key picture.
                dev.set(time="09:42:00")
                got = first.until_boxes(INIT + PICTURE + PICTURE)
                self.assertFalse(key_flags(got[4][1]))
                settled(v)
                first.read_for(0.2)
                # The second viewer need not wait for the screen to change.
                second = Viewer(v.port)
                got = second.until_boxes(INIT + PICTURE, timeout=10)
                self.assertTrue(key_flags(got[2][1]))
                # The first viewer gets that key picture as well, and then nothing more: the
                # screen stays as it is.
                first.until_boxes(INIT + PICTURE * 3)
                first.read_for(0.2)
                before = len(first.body), len(second.body)
                first.read_for(1.5)
                second.read_for(0.1)
                self.assertEqual((len(first.body), len(second.body)), before)
            finally:
                first.close()
                if second:
                    second.close()

    def test_a_rotation_gives_a_new_init_segment_with_the_turned_size(self):
        with Device() as dev, Vistrel(dev, extra_args=["-preset", "saver"]) as v:
            dev.boot()
            v.wait_frame()
            viewer = Viewer(v.port)
            try:
                got = viewer.until_boxes(INIT + PICTURE)
                self.assertEqual(sizes(got[1][1]), (400, 868, 400, 867))
                self.assertEqual(v.post_json("/input", {"action": "rotate"})[0], 204)

                def turned():
                    viewer._read(0.2)
                    inits = [body for kind, body in boxes(viewer.body) if kind == "moov"]
                    return inits[1:]
                moov = wait_for(turned, timeout=30, what="a second init segment")[0]
                # Scaled to 400 wide, then turned upright, its odd side padded to even.
                self.assertEqual(sizes(moov), (868, 400, 867, 400))
                kinds = [k for k, _ in boxes(viewer.body)]
                after = kinds.index("moov", 2)
                self.assertEqual(kinds[after - 1], "ftyp")
                self.assertTrue(key_flags(boxes(viewer.body)[after + 1][1]), "a key picture after it")
                viewer.read_for(0.5)
            finally:
                viewer.close()
            if shutil.which("ffmpeg"):
                # A recording across the turn decodes: the key picture carries the new size's
                # parameter sets, which players that read only the first init segment need.
                with tempfile.NamedTemporaryFile(suffix=".mp4") as f:
                    f.write(viewer.body)
                    f.flush()
                    run = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", f.name, "-f",
                                          "framemd5", "-"], capture_output=True, text=True, timeout=60)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertGreaterEqual(run.stdout.count("\n0,"), 2)


def thread_names(pid):
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


class Guards(unittest.TestCase):
    def test_the_encoder_runs_only_while_someone_watches(self):
        with Device() as dev, Vistrel(dev) as v:
            dev.boot()
            v.wait_frame()
            self.assertNotIn("h264 encoder", thread_names(v.pid))
            viewer = Viewer(v.port)
            viewer.until_boxes(INIT + PICTURE)
            self.assertIn("h264 encoder", thread_names(v.pid))
            viewer.close()
            wait_for(lambda: "h264 encoder" not in thread_names(v.pid), timeout=10,
                     what="the encoder to close")

    def test_token_host_and_methods(self):
        with Device() as dev, Vistrel(dev, extra_args=["-token", "video-t0ken.0123"]) as v:
            self.assertEqual(v.get("/video")[0], 401)
            bearer = {"Authorization": "Bearer video-t0ken.0123"}
            status, headers, body = v.request("HEAD", "/video", headers=bearer)
            self.assertEqual((status, headers["content-type"], body), (200, "video/mp4", b""))
            status, _, body = v.get("/video", headers={**bearer, "Host": "evil.example"})
            self.assertEqual((status, body), (403, b"unknown host refused\n"))
            status, headers, _ = v.request("POST", "/video", headers=bearer, body=b"")
            self.assertEqual((status, headers["allow"]), (405, "GET, HEAD"))
            viewer = Viewer(v.port, "Authorization: Bearer video-t0ken.0123\r\n")
            try:
                viewer.until_boxes(INIT + PICTURE)
                self.assertIn(b"Content-Type: video/mp4", viewer.head)
            finally:
                viewer.close()


if __name__ == "__main__":
    unittest.main()
