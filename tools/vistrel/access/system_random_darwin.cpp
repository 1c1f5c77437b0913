#include "vistrel/access/system_random.h"

#include <stdlib.h>

namespace vistrel {

// arc4random_buf draws from the kernel's generator and cannot fail.
base::Result<void> systemRandom(std::span<std::byte> out) {
  ::arc4random_buf(out.data(), out.size());
  return {};
}

}  // namespace vistrel
