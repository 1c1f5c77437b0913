// macOS: pipe() has no close-on-exec flag at birth, so between pipe() and fcntl() a spawn on
// another thread could inherit the new ends (a live-drag script started at the same moment as an
// idb run would then hold idb's output pipe open to its deadline). POSIX_SPAWN_CLOEXEC_DEFAULT
// closes that gap: the child receives only the descriptors the file actions name, so the
// standard streams it takes over unchanged are named with addinherit_np.
#include <crt_externs.h>
#include <fcntl.h>
#include <unistd.h>

#include "proc/spawn_platform.h"

namespace proc::platform {

bool makePipe(int fds[2]) {
  if (::pipe(fds) != 0) return false;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  return true;
}

char** environment() { return *_NSGetEnviron(); }

int closeOthers(posix_spawn_file_actions_t* fa, short& flags,
                const std::array<bool, 3>& inherited) {
  for (int fd = 0; fd < 3; ++fd) {
    if (!inherited[fd]) continue;
    if (int e = posix_spawn_file_actions_addinherit_np(fa, fd); e != 0) return e;
  }
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
  return 0;
}

}  // namespace proc::platform
