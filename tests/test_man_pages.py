"""The man pages the build writes from man/ (and installs): each names every option, and every
subcommand, that its program's own usage text names, is well-formed mdoc, and carries the
project's version."""

import os
import re
import shutil
import subprocess
import unittest

import harness

PAGES = os.path.join(harness.BUILD, "man")


def usage(program):
    """The program's usage text, as it prints it on standard error."""
    args = {"vistrel": ["-h"], "lenstrap": ["--help"], "murmelo": []}[program]
    return subprocess.run([os.path.join(harness.BIN, program), *args], capture_output=True,
                          text=True, timeout=30).stderr


def usage_options(program):
    text = usage(program)
    if program == "vistrel":
        # Each option opens a line of its own: "  -listen string".
        return set(re.findall(r"^  (-[a-z][a-z-]*)", text, re.M))
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*)", text))


def page(program):
    with open(os.path.join(PAGES, f"{program}.1"), encoding="utf-8") as f:
        return f.read()


def page_items(program, macro):
    """What the page's tagged lists name with macro (Fl, Cm) at the head of an item: ".It Fl
    listen Ar address" gives "-listen", ".It Fl h , Fl help" "-h" and "-help", ".It Cm status"
    "status". Fl writes one dash of its own."""
    items = set()
    for line in page(program).splitlines():
        if line.startswith(".It "):
            words = re.findall(rf"\b{macro} (\S+)", line)
            items |= {("-" + w) if macro == "Fl" else w for w in words}
    return items


class ManPages(unittest.TestCase):
    def test_each_page_names_every_option_of_its_program_s_usage(self):
        for program in ("vistrel", "lenstrap", "murmelo"):
            with self.subTest(program=program):
                options = usage_options(program)
                self.assertIn("-version" if program == "vistrel" else "--version", options)
                self.assertEqual(options - page_items(program, "Fl"), set())

    def test_murmelo_s_page_names_every_subcommand_of_its_usage(self):
        line = usage("murmelo")
        commands = {part.split()[0] for part in line.removeprefix("usage: murmelo ").split(" | ")}
        commands = {c for c in commands if not c.startswith("-") and c.isalpha()}
        self.assertEqual(commands, {"status", "request", "listen", "speak"})
        self.assertEqual(commands - page_items("murmelo", "Cm"), set())

    def test_each_page_has_the_sections_a_reader_looks_for(self):
        # mandoc's lint (below) holds them in the usual order.
        wanted = ["NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"]
        for program, extra in (("vistrel", ["FILES"]), ("lenstrap", []), ("murmelo", ["FILES"])):
            with self.subTest(program=program):
                sections = re.findall(r"^\.Sh (.+)$", page(program), re.M)
                self.assertEqual(set(wanted + extra) - set(sections), set())

    def test_each_page_carries_the_project_s_version(self):
        for program in ("vistrel", "lenstrap", "murmelo"):
            with self.subTest(program=program):
                self.assertIn(f"\n.Os vistrel {harness.project_version()}\n", page(program))

    @unittest.skipUnless(shutil.which("mandoc"), "needs mandoc (scripts/setup installs it)")
    def test_each_page_is_well_formed_mdoc(self):
        for program in ("vistrel", "lenstrap", "murmelo"):
            with self.subTest(program=program):
                r = subprocess.run(["mandoc", "-T", "lint", "-W", "warning",
                                    os.path.join(PAGES, f"{program}.1")],
                                   capture_output=True, text=True)
                self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
