#include "vistrel/access/system_random.h"

#include <sys/random.h>

#include <cerrno>

namespace vistrel {

base::Result<void> systemRandom(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // A request of up to 256 bytes is never cut short once the pool is seeded; a signal may
    // still interrupt the wait for that first seeding.
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::sysFail("getrandom", "", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace vistrel
