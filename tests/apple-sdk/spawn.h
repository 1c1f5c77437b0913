// posix_spawn with Apple's extensions, for the declared surface of tests/apple-sdk (see README.md
// there): the system's own <spawn.h> and what macOS adds to it, following the
// posix_spawnattr_setflags(3) manual page of macOS (POSIX_SPAWN_CLOEXEC_DEFAULT: the child gets
// only the descriptors the file actions name) and posix_spawn_file_actions_addclose(3)
// (posix_spawn_file_actions_addinherit_np: the descriptor is passed on as it is).
#pragma once

#include_next <spawn.h>

#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

extern "C" int posix_spawn_file_actions_addinherit_np(posix_spawn_file_actions_t* file_actions,
                                                      int filedes);
