"""murmelo's command line through the real binary: the status record, requests (which answer at
once on this system), usage errors, and the empty text of speak."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import harness

MURMELO = os.path.join(harness.BIN, "murmelo")
USAGE = (b"usage: murmelo status | request mic|speech | listen [--file f] | speak [--out f] | "
         b"--version\n")
MODEL = "/usr/share/pocketsphinx/model/en-us"


def run(*args, stdin=b"", env=None):
    p = subprocess.run([MURMELO, *args], input=stdin, capture_output=True, timeout=60, env=env)
    return p.returncode, p.stdout, p.stderr


def events(out):
    lines = out.decode("utf-8").splitlines()
    return [json.loads(line) for line in lines]


@unittest.skipUnless(sys.platform.startswith("linux"), "the record shown is the Linux platform's")
class Status(unittest.TestCase):
    def expected(self):
        # The on-device engine counts as available when its model is installed.
        analyzer = os.path.exists(os.path.join(MODEL, "en-us", "mdef"))
        return {"type": "status", "mic": "granted", "speech": "not_needed" if analyzer else "granted",
                "listen": analyzer, "engine": "analyzer" if analyzer else "legacy"}

    def test_status_and_every_form_of_request_write_the_record_and_exit_0(self):
        for args in (["status"], ["request", "mic"], ["request", "speech"], ["request"],
                     ["request", "--locale", "speech"], ["status", "--locale", "de_DE"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 0)
                self.assertEqual(err, b"")
                self.assertEqual(out.count(b"\n"), 1)
                self.assertEqual(events(out), [self.expected()])


class Usage(unittest.TestCase):
    def test_unknown_or_missing_subcommands_print_usage_to_stderr_and_exit_2(self):
        for args in ([], ["help"], ["Status"], ["--locale", "en_US", "status"], ["stat"], [""]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 2)
                self.assertEqual(out, b"")
                self.assertEqual(err, USAGE)

    def test_bad_values_of_speak_are_usage_errors_before_the_text_is_read(self):
        with tempfile.TemporaryDirectory() as d:
            for args in (["--rate", "abc"], ["--rate", "nan"], ["--rate", "-5"], ["--rate", ""],
                         ["--out", ""], ["--out", "", "--rate", "0.5"]):
                with self.subTest(args=args):
                    # Standard input stays open: the refusal does not wait for the text.
                    with subprocess.Popen([MURMELO, "speak", *args], stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          cwd=d) as p:
                        try:
                            rc = p.wait(timeout=30)
                        finally:
                            p.kill()
                        self.assertEqual((rc, p.stdout.read(), p.stderr.read()), (2, b"", USAGE))
                    self.assertEqual(os.listdir(d), [])


class EmptyText(unittest.TestCase):
    def test_blank_input_writes_done_and_creates_no_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "x.wav")
            for stdin in (b"", b"  \n\t\r\n \n", "\u00a0\u3000\u2028\n\u2003".encode()):
                for args in (["speak"], ["speak", "--out", path]):
                    with self.subTest(stdin=stdin, args=args):
                        rc, out, err = run(*args, stdin=stdin)
                        self.assertEqual(rc, 0)
                        self.assertEqual(out, b'{"type":"done"}\n')
                        self.assertEqual(err, b"")
                        self.assertFalse(os.path.exists(path))


if __name__ == "__main__":
    unittest.main()
