"""scripts/check-portable on a small tree: Linux-only calls are reported with file and line
outside the files named for their platform, and nowhere else."""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import SOURCE

CHECK = os.path.join(SOURCE, "scripts", "check-portable")


def tree(files):
    root = tempfile.mkdtemp(prefix="check-portable-")
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return root


def check(root):
    r = subprocess.run([CHECK, root], capture_output=True, text=True)
    return r.returncode, [l.split(" is Linux-only")[0] for l in r.stderr.splitlines() if "is Linux-only" in l]


class CheckPortable(unittest.TestCase):
    def tree(self, files):
        root = tree(files)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        return root

    def test_reports_each_use_outside_platform_files(self):
        root = self.tree({
            "pkg/a/spawn.cpp": "// pipe2 in a comment is no use\nint f() {\n"
                               "  return posix_spawn_file_actions_addclosefrom_np(fa, 3);\n}\n",
            "pkg/a/self.h": 'const char* p = "/proc/self/exe"; /* epoll_wait */\nint s = SOCK_CLOEXEC;\n',
            "pkg/a/spawn_linux.cpp": "int g() { return pipe2(fds, 0); }\n",
            "tools/x/capture_x11_test.cpp": "int h = accept4(1, 0, 0, SOCK_CLOEXEC);\n",
            "tools/x/audio_alsa.h": "#include <sys/epoll.h>\n",
            "tests/test_x.py": "open('/proc/self/fd')\n",
            "build/gen.cpp": "int k = memfd_create(0, 0);\n",
        })
        code, found = check(root)
        self.assertEqual(code, 1)
        self.assertEqual(found, ["pkg/a/self.h:1: /proc", "pkg/a/self.h:2: SOCK_CLOEXEC",
                                 "pkg/a/spawn.cpp:3: addclosefrom_np"])

    def test_a_clean_tree_passes(self):
        # The process library's header is included as "proc/proc.h": a folder, not the file system.
        root = self.tree({"pkg/a/pipe.cpp": '#include "proc/proc.h"\n'
                                            "int f() { return pipe(fds) | fcntl(fd, F_SETFD, FD_CLOEXEC); }\n"})
        self.assertEqual(check(root), (0, []))


if __name__ == "__main__":
    unittest.main()
