// What starting a child needs from the system beneath the portable code in proc.cpp: pipes that
// are close-on-exec, the process's environment, and keeping every descriptor but the standard
// streams out of the child. One implementation per system (spawn_linux.cpp, spawn_darwin.cpp).
// Internal to pkg/proc; safe from any thread.
#pragma once

#include <spawn.h>

#include <array>

namespace proc::platform {

// Makes a pipe whose two ends are close-on-exec. False (errno set) when it cannot be made.
bool makePipe(int fds[2]);

// The calling process's environment block.
char** environment();

// Adds to `fa` and `flags` what keeps every descriptor other than 0, 1 and 2 from reaching the
// child, including ones another thread opened without close-on-exec; `inherited[fd]` is true for
// the standard streams the child takes over from the parent unchanged. Returns 0 or an errno.
int closeOthers(posix_spawn_file_actions_t* fa, short& flags, const std::array<bool, 3>& inherited);

}  // namespace proc::platform
