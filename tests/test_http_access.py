"""Who may use the real vistrel: pages of another site may not change its state (/input, /config
with parameters) but may still read, and requests naming a host that is not this machine's (a
DNS-rebinding page) are refused unless -allow-host lists that name."""

import socket
import unittest

from harness import Device, Vistrel

TAP = {"action": "tap", "x": 0.5, "y": 0.5}


def ui_commands(dev):
    return [c for c in dev.idb_commands() if c["argv"][:1] == ["ui"]]


class CrossSite(unittest.TestCase):
    def test_other_sites_may_read_but_not_change_anything(self):
        with Device() as dev, Vistrel(dev) as v:
            v.wait_frame()
            foreign = [{"Origin": "http://evil.example"}, {"Sec-Fetch-Site": "cross-site"}]
            for headers in foreign:
                status, _, body = v.post_json("/input", TAP, headers=headers)
                self.assertEqual((status, body), (403, b"cross-origin request refused\n"), headers)
                status, _, body = v.get("/config?preset=saver", headers=headers)
                self.assertEqual((status, body), (403, b"cross-origin request refused\n"), headers)
                self.assertEqual(v.get("/config", headers=headers)[:3:2], (200, b'{"fps":30,"idb":1,"q":0,"w":0}\n'))
                self.assertEqual(v.get("/frame", headers=headers)[0], 200)
            self.assertEqual(ui_commands(dev), [])
            # A TLS front end that keeps the Host: the https Origin's port is 443 on both sides.
            tls = {"Host": "127.0.0.1", "Origin": "https://127.0.0.1"}
            self.assertEqual(v.get("/config?preset=saver", headers=tls)[:3:2],
                             (200, b'{"fps":3,"idb":1,"q":45,"w":400}\n'))
            self.assertEqual(v.post_json("/input", TAP, headers={**tls, "Sec-Fetch-Site": "same-origin"})[0], 204)
            self.assertEqual(len(ui_commands(dev)), 1)


class Rebinding(unittest.TestCase):
    def hosts(self, v, names):
        return {name: v.get("/config", headers={"Host": name})[0] for name in names}

    def test_only_this_machines_names_and_the_allowed_ones_are_answered(self):
        own = socket.gethostname()
        with Device() as dev, Vistrel(dev, extra_args=["-allow-host", "phone.example, proxy.example"]) as v:
            self.assertEqual(self.hosts(v, [f"127.0.0.1:{v.port}", "localhost", f"[::1]:{v.port}", own,
                                            own.split(".")[0] + ".local", "phone.example",
                                            "PROXY.example:443"]),
                             dict.fromkeys([f"127.0.0.1:{v.port}", "localhost", f"[::1]:{v.port}", own,
                                            own.split(".")[0] + ".local", "phone.example",
                                            "PROXY.example:443"], 200))
            for name in ["evil.example", f"evil.example:{v.port}", "phone.example.evil.example"]:
                status, _, body = v.get("/frame", headers={"Host": name})
                self.assertEqual((status, body), (403, b"unknown host refused\n"), name)
                status, _, body = v.post_json("/input", TAP, headers={"Host": name, "Origin": f"http://{name}"})
                self.assertEqual(status, 403, name)
            self.assertEqual(ui_commands(dev), [])
        with Device() as dev, Vistrel(dev) as v:
            self.assertEqual(self.hosts(v, ["phone.example"]), {"phone.example": 403})

    def test_usage_explains_allow_host_for_reverse_proxies(self):
        with Device() as dev, Vistrel(dev, extra_args=["-h"], wait=False) as v:
            v.proc.wait(timeout=30)
            v._reader.join(timeout=5)
            self.assertEqual(v.proc.returncode, 0)
            self.assertIn("-allow-host string", v.log())
            self.assertIn("reverse proxy", v.log())


if __name__ == "__main__":
    unittest.main()
