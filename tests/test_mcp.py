"""vistrel's MCP endpoint driven by the official MCP client (the TypeScript SDK's
StreamableHTTPClientTransport, run by tests/mcp/client.mjs) against the real vistrel on a devsim
device: the tools, the screen as an image at the device's size, the accessibility tree, a tap on
an element by its label landing inside its frame, typed text, and the refusals, from a missing
label to another site's page; and what the transport itself refuses before any tool runs."""

import base64
import json
import os
import shutil
import subprocess
import sys
import unittest

from harness import SOURCE, VISTREL, Device, Vistrel, read_jsonl

CLIENT_DIR = os.path.join(SOURCE, "tests", "mcp")
NODE = shutil.which("node")
TOOLS = ["screenshot", "describe_ui", "tap", "tap_element", "swipe", "long_press", "type_text",
         "press_key", "press_button", "open_url", "set_appearance", "rotate"]
SECRET = "mcp-Secret_1.agent"


def install_client():
    """The locked packages, installed again when the lock file is newer than the last install."""
    lock = os.path.join(CLIENT_DIR, "package-lock.json")
    installed = os.path.join(CLIENT_DIR, "node_modules", ".package-lock.json")
    if os.path.exists(installed) and os.path.getmtime(installed) >= os.path.getmtime(lock):
        return
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], cwd=CLIENT_DIR, check=True)


def agent(v, steps, headers=None):
    """What the client saw: one connection, the steps taken in order (see tests/mcp/client.mjs)."""
    request = {"url": v.url + "/mcp", "headers": headers or {}, "steps": steps}
    out = subprocess.run([NODE, os.path.join(CLIENT_DIR, "client.mjs")], input=json.dumps(request),
                         capture_output=True, text=True, timeout=120, check=True)
    return json.loads(out.stdout)


def text_of(result):
    return "\n".join(c["text"] for c in result["content"] if c["type"] == "text")


def jpeg_size(data):
    """The image's size once it is decoded whole (ImageMagick), else as its frame header says."""
    convert = shutil.which("convert") or shutil.which("magick")
    if convert:
        ppm = subprocess.run([convert, "jpeg:-", "ppm:-"], input=data, capture_output=True,
                             check=True).stdout
        magic, width, height = ppm.split(maxsplit=3)[:3]
        assert magic == b"P6"
        return int(width), int(height)
    i = 2
    while data[i] == 0xFF and data[i + 1] not in (0xC0, 0xC1, 0xC2):
        i += 2 + int.from_bytes(data[i + 2:i + 4], "big")
    return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")


def element(tree, label):
    return next(e for e in tree["elements"] if e["label"] == label)


@unittest.skipUnless(NODE and shutil.which("npm"), "node and npm are needed to run the MCP client")
class Agent(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_client()

    def test_an_agent_sees_the_screen_and_drives_the_device(self):
        with Device() as dev, Vistrel(dev) as v:
            v.wait_frame()
            seen = agent(v, [
                ["list"],
                ["call", "screenshot", {}],
                ["call", "screenshot", {"max_side": 400}],
                ["call", "describe_ui", {}],
                ["call", "tap_element", {"label": "A"}],
                ["call", "type_text", {"text": "hello agent"}],
                ["call", "long_press", {"x": 100, "y": 200, "duration": 1.5}],
                ["call", "press_button", {"button": "home"}],
                ["call", "open_url", {"url": "https://example.com/x"}],
            ])
            version = subprocess.run([VISTREL, "-version"], capture_output=True, text=True).stdout
            self.assertEqual(f'vistrel {seen["server"]["version"]}\n', version)
            self.assertEqual(seen["server"]["name"], "vistrel")
            self.assertEqual(seen["protocolVersion"], "2025-11-25")
            self.assertIn("tap_element", seen["instructions"])
            tools, full, small, ui, tapped, typed, pressed, home, opened = seen["results"]

            self.assertEqual([t["name"] for t in tools], TOOLS)
            for t in tools:
                self.assertEqual(t["inputSchema"]["type"], "object", t["name"])
                self.assertTrue(t["description"], t["name"])

            image = next(c for c in full["content"] if c["type"] == "image")
            self.assertEqual(image["mimeType"], "image/jpeg")
            self.assertEqual(jpeg_size(base64.b64decode(image["data"])), (1179, 2556))
            self.assertIn("393x852 points (portrait)", text_of(full))
            shrunk = next(c for c in small["content"] if c["type"] == "image")
            self.assertEqual(jpeg_size(base64.b64decode(shrunk["data"])), (185, 400))
            self.assertEqual(small["structuredContent"]["image"], {"width": 185, "height": 400})

            self.assertFalse(ui["isError"])
            a = element(ui["structuredContent"], "A")
            self.assertEqual((a["type"], a["identifier"]), ("Button", "icon-A"))
            self.assertEqual(json.loads(text_of(ui)), ui["structuredContent"])

            self.assertFalse(tapped["isError"], text_of(tapped))
            taps = [t for t in dev.touches() if t["kind"] == "tap"]
            self.assertEqual(len(taps), 2)  # the element, then the long press
            f = a["frame"]
            self.assertTrue(f["x"] <= taps[0]["x"] <= f["x"] + f["width"] and
                            f["y"] <= taps[0]["y"] <= f["y"] + f["height"], (taps[0], f))

            self.assertFalse(typed["isError"])
            self.assertEqual(dev.state()["text"], "hello agent")
            argv = [c["argv"] for c in dev.idb_commands() if c["argv"][:1] == ["ui"]]
            self.assertIn(["ui", "tap", "100", "200", "--duration", "1.5"], argv)
            self.assertEqual((pressed["isError"], home["isError"]), (False, False))
            self.assertEqual(dev.state()["home_presses"], 1)
            self.assertFalse(opened["isError"])
            self.assertEqual(dev.state()["last_url"], "https://example.com/x")
            # The tree follows the screen: the typed text is the field's value now.
            ui = agent(v, [["call", "describe_ui", {}]])["results"][0]
            self.assertEqual(element(ui["structuredContent"], "Text")["value"], "hello agent")

    # On macOS vistrel turns the real simulator through CoreSimulator, which devsim cannot stand in for.
    @unittest.skipUnless(sys.platform.startswith("linux"), "devsim's device turns on Linux only")
    def test_in_landscape_the_screen_the_tree_and_a_tap_turn_together(self):
        with Device() as dev:
            dev.boot()
            with Vistrel(dev) as v:
                v.wait_frame()
                turned, shot, ui, tapped, again = agent(v, [
                    ["call", "rotate", {"orientation": "landscape"}],
                    ["call", "screenshot", {"max_side": 852}],
                    ["call", "describe_ui", {}],
                    ["call", "tap_element", {"identifier": "icon-H"}],
                    ["call", "rotate", {"orientation": "landscape"}],
                ])["results"]
                self.assertEqual(text_of(turned), "turned to landscape")
                self.assertEqual(text_of(again), "already landscape")
                self.assertEqual(shot["structuredContent"],
                                 {"screen": {"width": 852, "height": 393}, "orientation": "landscape",
                                  "image": {"width": 852, "height": 393}})
                tree = ui["structuredContent"]
                self.assertEqual((tree["orientation"], tree["screen"]),
                                 ("landscape", {"width": 852, "height": 393}))
                # The frame stays in the device's own points, where its taps land; norm is where
                # the turned picture shows it: the device's left edge is the picture's top.
                h = element(tree, "H")
                f, n = h["frame"], h["norm"]
                self.assertAlmostEqual(n["x"], 1 - (f["y"] + f["height"]) / 852, places=3)
                self.assertAlmostEqual(n["y"], f["x"] / 393, places=3)
                self.assertFalse(tapped["isError"], text_of(tapped))
                tap = [t for t in dev.touches() if t["kind"] == "tap"][-1]
                self.assertTrue(f["x"] <= tap["x"] <= f["x"] + f["width"] and
                                f["y"] <= tap["y"] <= f["y"] + f["height"], (tap, f))

    def test_a_bad_call_is_refused_with_what_to_do_and_nothing_reaches_the_device(self):
        with Device() as dev, Vistrel(dev) as v:
            before = dev.idb_commands()
            results = agent(v, [
                ["call", "tap_element", {"label": "Z"}],
                ["call", "tap_element", {"label": "a"}],
                ["call", "tap_element", {}],
                ["call", "open_url", {"url": "example.com"}],
                ["call", "tap", {"x": 1000, "y": 10}],
                ["call", "press_key", {"key": "enter"}],
                ["call", "tap", {"x": "10", "y": 10}],
            ])["results"]
            for r in results:
                self.assertTrue(r["isError"], r)
            texts = [text_of(r) for r in results]
            self.assertIn('no element has the label "Z"; the labels on the screen: ', texts[0])
            self.assertIn('close:\n  Button "A" (identifier "icon-A")', texts[1])
            self.assertEqual(texts[2], "tap_element takes a label or an identifier, one of the two")
            self.assertEqual(texts[3], "url must be absolute (scheme:...)")
            self.assertEqual(texts[4], "the point 1000,10 is off the screen, which is 393x852 "
                                       "points (portrait)")
            self.assertIn('press_key: "key" must be one of "return"', texts[5])
            self.assertEqual(texts[6], 'tap: "x" must be a number')
            ran = [c["argv"] for c in dev.idb_commands()[len(before):]]
            self.assertEqual([a for a in ran if a[:2] != ["ui", "describe-all"]], [])
            self.assertEqual(read_jsonl(os.path.join(dev.dir, "simctl-commands.jsonl")), [])

    def test_an_action_the_device_did_not_take_is_the_tools_error_with_idbs_words(self):
        with Device() as dev, Vistrel(dev) as v:
            dev.set(idb_fail_with="SimulatorBridge went away")
            results = agent(v, [["call", "tap", {"x": 100, "y": 200}],
                                ["call", "type_text", {"text": "hi"}]])["results"]
            self.assertEqual([r["isError"] for r in results], [True, True], results)
            self.assertEqual(text_of(results[0]), "idb [ui tap 100 200] failed: exit status 1 "
                                                  "(SimulatorBridge went away)")
            self.assertEqual(text_of(results[1]), "idb [ui text hi] failed: exit status 1 "
                                                  "(SimulatorBridge went away)")

    def test_the_token_and_the_site_rules_hold_for_agents(self):
        with Device() as dev, Vistrel(dev, extra_args=["-token", SECRET]) as v:
            bearer = {"Authorization": f"Bearer {SECRET}"}
            ok = agent(v, [["call", "tap", {"x": 10, "y": 10}]], headers=bearer)
            self.assertFalse(ok["results"][0]["isError"])
            for headers in [{}, {"Authorization": "Bearer wrong"}]:
                self.assertEqual(agent(v, [], headers=headers)["status"], 401, headers)
            foreign = agent(v, [], headers={**bearer, "Origin": "http://evil.example"})
            self.assertEqual(foreign["status"], 403)
            self.assertIn("cross-origin request refused", foreign["error"])
            self.assertEqual(len([c for c in dev.idb_commands() if c["argv"][:2] == ["ui", "tap"]]), 1)


class Transport(unittest.TestCase):
    def test_what_the_transport_refuses_before_any_message_is_read(self):
        ping = {"jsonrpc": "2.0", "id": 1, "method": "ping"}
        with Device() as dev, Vistrel(dev) as v:
            status, headers, body = v.post_json("/mcp", ping)
            self.assertEqual((status, json.loads(body)), (200, {"jsonrpc": "2.0", "id": 1, "result": {}}))
            self.assertEqual(headers["content-type"], "application/json")
            # No event stream is offered, and no session is kept to end.
            for method in ("GET", "DELETE"):
                status, headers, _ = v.request(method, "/mcp", headers={"Accept": "text/event-stream"})
                self.assertEqual((status, headers.get("allow")), (405, "POST"), method)
            # A body over the server's limit is refused by the HTTP layer, unread.
            big = json.dumps({**ping, "params": {"pad": "x" * (64 << 10)}})
            self.assertEqual(v.post_json("/mcp", big)[:3:2], (413, b"request body too large\n"))
            # The Host guard holds for /mcp as for every route: a rebinding page's name is refused.
            status, _, body = v.post_json("/mcp", ping, headers={"Host": "evil.example"})
            self.assertEqual((status, body), (403, b"unknown host refused\n"))
            status, _, body = v.post_json("/mcp", ping, headers={"Origin": "http://evil.example"})
            self.assertEqual(status, 403)
            self.assertEqual(json.loads(body)["error"]["message"], "cross-origin request refused")
            status, _, _ = v.request("POST", "/mcp", headers={"Content-Type": "text/plain"},
                                     body=json.dumps(ping))
            self.assertEqual(status, 415)
            status, _, body = v.post_json("/mcp", {"jsonrpc": "2.0", "method": "notifications/initialized"})
            self.assertEqual((status, body), (202, b""))


if __name__ == "__main__":
    unittest.main()
