"""murmelo's Info.plist, which only a macOS build links in: the Apple branch of its build names the
file in a -sectcreate __TEXT __info_plist link option, and the file is a property list with a
bundle identifier and both usage descriptions (without them macOS ends the process when it asks
for the microphone or for speech recognition)."""

import os
import plistlib
import re
import unittest

from harness import SOURCE

SPEECH = os.path.join(SOURCE, "tools", "speech")
SECTCREATE = re.compile(
    r'target_link_options\(\s*murmelo\s+PRIVATE\s+"LINKER:-sectcreate,__TEXT,__info_plist,([^"]+)"\s*\)')
BRANCH = re.compile(r"^\s*(if|elseif|else|endif)\s*\((.*?)\)\s*$")


def apple_branches(cmake_text):
    """The lines of each top-level if(APPLE) branch (up to its else, elseif or endif)."""
    branches, depth, current = [], 0, None
    for line in cmake_text.splitlines():
        line = line.split("#", 1)[0]
        m = BRANCH.match(line)
        word = m.group(1) if m else None
        if word == "if":
            depth += 1
            if depth == 1 and m.group(2).strip() == "APPLE":
                current = []
                branches.append(current)
                continue
        elif word == "endif":
            depth -= 1
        if depth == 1 and word in ("else", "elseif"):
            current = None
        elif depth == 0:
            current = None
        elif current is not None:
            current.append(line)
    return ["\n".join(b) for b in branches]


def resolve(path, branch):
    """The file a CMake path names, with the variables this folder's build sets for it."""
    values = {"CMAKE_CURRENT_SOURCE_DIR": SPEECH}
    for name, value in re.findall(r"set\(\s*(\w+)\s+(\S+)", branch):
        values[name] = value
    for _ in range(4):
        path = re.sub(r"\$\{(\w+)\}", lambda m: values.get(m.group(1), m.group(0)), path)
    return path


class InfoPlist(unittest.TestCase):
    def linked_plist(self):
        with open(os.path.join(SPEECH, "CMakeLists.txt")) as f:
            text = f.read()
        named = [(m.group(1), b) for b in apple_branches(text) for m in SECTCREATE.finditer(b)]
        self.assertEqual(len(named), 1, "the Apple branch of tools/speech/CMakeLists.txt links "
                         "no (or more than one) Info.plist into murmelo with -sectcreate")
        path = resolve(*named[0])
        self.assertNotIn("${", path, "an unresolved variable in the Info.plist path")
        return path

    def test_the_apple_build_links_a_plist_into_murmelo(self):
        path = self.linked_plist()
        self.assertTrue(os.path.isfile(path), f"{path} does not exist")
        self.assertEqual(os.path.realpath(path), os.path.realpath(os.path.join(SPEECH, "Info.plist")))

    def test_the_plist_carries_an_identifier_and_both_usage_descriptions(self):
        with open(self.linked_plist(), "rb") as f:
            info = plistlib.load(f)
        self.assertIsInstance(info, dict)
        self.assertRegex(info.get("CFBundleIdentifier", ""), r"^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$")
        for key in ("NSMicrophoneUsageDescription", "NSSpeechRecognitionUsageDescription"):
            with self.subTest(key=key):
                self.assertIsInstance(info.get(key), str)
                self.assertGreater(len(info[key].strip()), 20, f"{key} says too little to be shown")


if __name__ == "__main__":
    unittest.main()
