"""The version flags of the three programs through the real binaries: each prints its name and
the project's version and exits 0 before it starts anything (the simulator tools, the X display,
the sound system, the model), and each usage text names the flag."""

import os
import stat
import subprocess
import tempfile
import unittest

import harness

VISTREL = os.path.join(harness.BIN, "vistrel")
LENSTRAP = os.path.join(harness.BIN, "lenstrap")
MURMELO = os.path.join(harness.BIN, "murmelo")


def run(args, env):
    return subprocess.run(args, env=env, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)


class VersionFlags(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="version-test-")
        self.addCleanup(self.dir.cleanup)
        # A stand-in for every outside tool vistrel would start: it leaves a mark when it runs.
        self.mark = os.path.join(self.dir.name, "ran")
        self.tool = os.path.join(self.dir.name, "tool")
        with open(self.tool, "w") as f:
            f.write(f"#!/bin/sh\necho \"$0 $*\" >> {self.mark}\n")
        os.chmod(self.tool, stat.S_IRWXU)
        # Nothing the programs could reach: no display, no sound system, no model.
        self.env = dict(os.environ, HOME=self.dir.name, TMPDIR=self.dir.name,
                        DISPLAY=":no-such-display", ALSA_CONFIG_PATH="/nonexistent/alsa.conf",
                        PULSE_SERVER="unix:/nonexistent", MURMELO_SPHINX_MODELS="/nonexistent")

    def test_each_program_prints_its_name_and_version_and_does_nothing_else(self):
        version = harness.project_version()
        cases = [
            ("vistrel", [VISTREL, "-version"]),
            ("vistrel", [VISTREL, "--version"]),
            # Before the required -udid is missed and before any tool is looked for or run.
            ("vistrel", [VISTREL, "-xcrun", self.tool, "-idb", self.tool, "-version", "-bogus"]),
            ("vistrel", [VISTREL, "-udid", "U", "-xcrun", self.tool, "-idb", self.tool,
                         "-sck", self.tool, "-listen", "127.0.0.1:1", "-version"]),
            ("lenstrap", [LENSTRAP, "--version"]),
            ("lenstrap", [LENSTRAP, "--list", "--version"]),
            ("lenstrap", [LENSTRAP, "--app", "Simulator", "--fps", "60", "--version"]),
            ("murmelo", [MURMELO, "--version"]),
            ("murmelo", [MURMELO, "--version", "listen"]),
        ]
        for program, args in cases:
            with self.subTest(args=args[1:]):
                r = run(args, self.env)
                self.assertEqual((r.returncode, r.stdout, r.stderr),
                                 (0, f"{program} {version}\n".encode(), b""))
        self.assertFalse(os.path.exists(self.mark), "a tool ran")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full, a device always full")
    def test_a_version_that_cannot_be_written_is_a_failure(self):
        for args in ([VISTREL, "-version"], [LENSTRAP, "--version"], [MURMELO, "--version"]):
            with self.subTest(program=os.path.basename(args[0])), \
                    open("/dev/full", "wb") as full:
                r = subprocess.run(args, env=self.env, stdout=full, stderr=subprocess.PIPE,
                                   timeout=30)
                self.assertEqual(r.returncode, 1)

    def test_every_usage_text_names_the_flag(self):
        for args, status, flag in [([VISTREL, "-h"], 0, b"\n  -version\n"),
                                   ([LENSTRAP, "--help"], 0, b"\n  --version "),
                                   ([MURMELO], 2, b" | --version\n")]:
            with self.subTest(program=os.path.basename(args[0])):
                r = run(args, self.env)
                self.assertEqual((r.returncode, r.stdout), (status, b""))
                self.assertIn(flag, r.stderr)

    def test_murmelo_takes_the_flag_in_the_subcommand_s_place_only(self):
        # After the subcommand, "--version" is an argument like any other: speak with no text
        # is done at once.
        r = run([MURMELO, "speak", "--version"], self.env)
        self.assertEqual((r.returncode, r.stdout, r.stderr), (0, b'{"type":"done"}\n', b""))

if __name__ == "__main__":
    unittest.main()
