// The process's environment for code in a shared library, for the declared surface of
// tests/apple-sdk (see README.md there). Follows the environ(7) manual page of macOS, which names
// _NSGetEnviron() as the way a shared library reaches `environ`.
#pragma once

extern "C" char*** _NSGetEnviron(void);
