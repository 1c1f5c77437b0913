"""The access token of the real vistrel: with -token, every route, the unmatched ones included,
answers only requests that show it (in the URL, the cookie a reply to such a URL sets, or a
bearer header), loopback too; the secret never reaches the log; the start-up banner prints the
links with it, and its QR code, drawn in a terminal, reads back as the first link."""

import http.client
import os
import re
import select
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import VISTREL, Device, Vistrel

SECRET = "s3cret-Token_1.x~"
REFUSED = (b"401 Unauthorized: this vistrel needs its access token. Open the link that vistrel "
           b"printed when it started (it ends in ?token=...).\n")
# Each route with the method it is asked with and its answer once the token is shown. An
# unmatched path stands for every route: the check comes before routing.
ROUTES = [("GET", "/", 200), ("GET", "/frame", 200), ("HEAD", "/stream", 200),
          ("HEAD", "/video", 200), ("GET", "/config", 200), ("POST", "/input", 204),
          ("GET", "/ui", 200), ("POST", "/mcp", 200), ("GET", "/no-such-page", 404)]
BODIES = {"/input": b'{"action":"tap","x":0.5,"y":0.5}',
          "/mcp": b'{"jsonrpc":"2.0","id":1,"method":"ping"}'}


def ui_commands(dev):
    """The input that reached idb: its ui commands, but for the reads of the screen's tree."""
    return [c for c in dev.idb_commands() if c["argv"][:1] == ["ui"] and c["argv"][1:2] != ["describe-all"]]


def ask(v, method, path, query="", headers=None):
    body = BODIES[path] if method == "POST" else None
    sep = "&" if "?" in path else "?"
    target = path + (sep + query if query else "")
    hdrs = dict(headers or {})
    if body:
        hdrs["Content-Type"] = "application/json"
    return v.request(method, target, headers=hdrs, body=body)


class TokenRule(unittest.TestCase):
    def test_every_route_needs_the_token_and_takes_it_in_each_form(self):
        with Device() as dev, Vistrel(dev, extra_args=["-token", SECRET]) as v:
            v.wait_frame(headers={"Authorization": f"Bearer {SECRET}"})
            cookie = f"vistrel_token_{v.port}={SECRET}"
            refused = {
                "no token": ("", {}),
                "wrong token in the URL": ("token=s3cret-Token_1", {}),
                "a longer one": (f"token={SECRET}x", {}),
                "wrong cookie": ("", {"Cookie": f"vistrel_token_{v.port}=nope"}),
                "wrong bearer": ("", {"Authorization": "Bearer s3cret"}),
                "the secret as basic": ("", {"Authorization": f"Basic {SECRET}"}),
                "the secret in another header": ("", {"X-Token": SECRET}),
            }
            shown = {
                "in the URL": (f"token={SECRET}", {}),
                "escaped in the URL": ("token=s3cret%2DToken_1.x%7E", {}),
                "as the cookie": ("", {"Cookie": f"other=1; {cookie}"}),
                "as a bearer header": ("", {"Authorization": f"Bearer {SECRET}"}),
            }
            for method, path in [r[:2] for r in ROUTES] + [("GET", "/stream")]:
                for what, (query, headers) in refused.items():
                    status, hdrs, body = ask(v, method, path, query, headers)
                    self.assertEqual(status, 401, f"{method} {path}, {what}")
                    if method != "HEAD":
                        self.assertEqual(body, REFUSED, f"{method} {path}, {what}")
                    self.assertEqual(hdrs.get("www-authenticate"), 'Bearer realm="vistrel"')
                    self.assertNotIn("set-cookie", hdrs)
            self.assertEqual(ui_commands(dev), [], "a refused /input reached idb")
            for method, path, ok in ROUTES:
                for what, (query, headers) in shown.items():
                    status, _, _ = ask(v, method, path, query, headers)
                    self.assertEqual(status, ok, f"{method} {path}, {what}")
            self.assertEqual(len(ui_commands(dev)), len(shown))
            # The stream itself, opened the way a player would: its first part arrives.
            conn = http.client.HTTPConnection("127.0.0.1", v.port, timeout=30)
            try:
                conn.request("GET", "/stream?advance=0", headers={"Authorization": f"Bearer {SECRET}"})
                r = conn.getresponse()
                self.assertEqual(r.status, 200)
                self.assertEqual(r.read(8), b"--frame\r")
            finally:
                conn.close()
            self.assertNotIn(SECRET, v.log())

    def test_a_link_with_the_token_sets_the_cookie_that_the_page_goes_on_with(self):
        with Device() as dev, Vistrel(dev, extra_args=["-token", SECRET]) as v:
            status, headers, page = v.get("/?token=" + SECRET, headers={"Host": f"127.0.0.1:{v.port}"})
            self.assertEqual(status, 200)
            self.assertIn(b"<title>vistrel</title>", page)
            v.wait_frame(headers={"Authorization": f"Bearer {SECRET}"})
            self.assertEqual(headers["set-cookie"],
                             f"vistrel_token_{v.port}={SECRET}; HttpOnly; SameSite=Strict; Path=/")
            jar = headers["set-cookie"].split(";")[0]
            self.assertEqual(v.get("/config", headers={"Cookie": jar})[0], 200)
            self.assertEqual(v.get("/frame", headers={"Cookie": jar})[0], 200)
            # Only a link sets it: a cookie or a bearer header already shows the token.
            for headers in ({"Cookie": jar}, {"Authorization": f"Bearer {SECRET}"}):
                self.assertNotIn("set-cookie", v.get("/", headers=headers)[1])

    def test_without_a_token_everyone_is_answered_as_before(self):
        with Device() as dev, Vistrel(dev) as v:
            v.wait_frame()
            for method, path, ok in ROUTES:
                status, headers, _ = ask(v, method, path)
                self.assertEqual(status, ok, f"{method} {path}")
                self.assertNotIn("set-cookie", headers)
            self.assertNotIn("access token", v.log())

    def test_an_empty_or_short_token_is_a_usage_error(self):
        # An empty one is what `-token "$UNSET_VARIABLE"` gives: it must not open the device.
        for value, problem in [("", "the token is empty (-token auto makes a random one)"),
                               ("x", "a token needs at least 16 characters (-token auto makes a "
                                     "random one)"),
                               ("a b", 'a token may hold only letters, digits and "-._~"')]:
            with self.subTest(value=value), tempfile.TemporaryDirectory() as tmp:
                r = subprocess.run([VISTREL, "-udid", "U", "-listen", "127.0.0.1:0", "-token", value],
                                   env=dict(os.environ, TMPDIR=tmp), capture_output=True,
                                   text=True, timeout=30)
                self.assertEqual(r.returncode, 2)
                self.assertTrue(r.stderr.startswith(f"invalid value for flag -token: {problem}\n"),
                                r.stderr)
                self.assertEqual(r.stdout, "")


def read_until(fd, done, timeout=30):
    """Bytes read from `fd` until done(text) holds; fails after `timeout` seconds."""
    out = b""
    end = time.monotonic() + timeout
    while not done(out.decode("utf-8", "replace").replace("\r\n", "\n")):
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError(f"timed out; read so far:\n{out.decode('utf-8', 'replace')}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # the terminal's other side closed
                chunk = b""
            if not chunk:
                raise AssertionError(f"output ended; read so far:\n{out.decode('utf-8', 'replace')}")
            out += chunk
    return out.decode("utf-8").replace("\r\n", "\n")


BANNER_END = "Scan the code"


def links(text):
    return re.findall(r"^  (http://\S+)", text, re.M)


def qr_image(text, path, scale=6):
    """The half-block code in `text` as a PGM image (black modules on white), `scale` pixels a
    module; the character cells read back as one module wide and two high."""
    rows = []
    for line in text.split("\n"):
        if "\x1b[30;47m" not in line:
            continue
        cells = re.sub(r"\x1b\[[0-9;]*m", "", line)
        rows.append([c in "█▀" for c in cells])
        rows.append([c in "█▄" for c in cells])
    assert rows, "no code drawn"
    width = len(rows[0])
    assert all(len(r) == width for r in rows), "ragged code"
    pixels = bytearray()
    for r in rows:
        line = b"".join((b"\x00" if dark else b"\xff") * scale for dark in r)
        pixels += line * scale
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width * scale, len(rows) * scale) + bytes(pixels))


@unittest.skipUnless(shutil.which("zbarimg"), "zbarimg not installed (Debian: zbar-tools)")
class Banner(unittest.TestCase):
    def terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        return master, slave

    def test_the_code_drawn_in_a_terminal_reads_back_as_the_printed_link(self):
        master, slave = self.terminal()
        with Device() as dev, Vistrel(dev, extra_args=["-token", "auto"], stdout=slave) as v:
            os.close(slave)
            text = read_until(master, lambda t: BANNER_END in t)
            printed = links(text)
            self.assertEqual(len(printed), 1, text)
            self.assertRegex(printed[0], rf"^http://127\.0\.0\.1:{v.port}/\?token=[A-Za-z0-9_-]{{22}}$")
            with tempfile.TemporaryDirectory() as d:
                image = os.path.join(d, "code.pgm")
                qr_image(text, image)
                read = subprocess.run(["zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", image],
                                      capture_output=True, text=True, timeout=60)
            self.assertEqual((read.returncode, read.stdout), (0, printed[0] + "\n"), read.stderr)
            # The printed link opens the page; its secret is the only one, and the log never shows it.
            secret = printed[0].split("token=")[1]
            self.assertEqual(v.get("/?token=" + secret)[0], 200)
            self.assertEqual(v.get("/")[0], 401)
            self.assertNotIn(secret, v.log())
            self.assertIn(f"access token required: open http://127.0.0.1:{v.port}/?token=… "
                          f"(the whole link is on standard output)", v.log())

    def test_no_code_without_a_terminal_or_with_qr_false(self):
        master, slave = self.terminal()
        with Device() as dev, Vistrel(dev, extra_args=["-token", SECRET, "-qr=false"], stdout=slave) as v:
            os.close(slave)
            text = read_until(master, lambda t: "http" in t and t.endswith("\n\n"))
            self.assertEqual(links(text), [f"http://127.0.0.1:{v.port}/?token={SECRET}"])
            self.assertNotIn("\x1b[", text)
        with Device() as dev, Vistrel(dev, stdout=subprocess.PIPE) as v:
            text = read_until(v.proc.stdout.fileno(), lambda t: "http" in t and t.endswith("\n\n"))
            self.assertEqual(text, f"\nOpen vistrel in a browser:\n  http://127.0.0.1:{v.port}/\n\n")


if __name__ == "__main__":
    unittest.main()
