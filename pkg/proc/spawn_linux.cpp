// Linux: pipe2 makes both ends close-on-exec atomically, and glibc's closefrom action closes
// whatever a library opened without the flag before the program runs.
#include <fcntl.h>
#include <unistd.h>

#include "proc/spawn_platform.h"

extern char** environ;

namespace proc::platform {

bool makePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

char** environment() { return environ; }

int closeOthers(posix_spawn_file_actions_t* fa, short& /*flags*/,
                const std::array<bool, 3>& /*inherited*/) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1);
#else
  (void)fa;
  return 0;
#endif
}

}  // namespace proc::platform
