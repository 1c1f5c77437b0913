// Bytes from the operating system's random source, fit for secrets (getrandom on Linux,
// arc4random_buf on macOS, each in its platform's file). Blocks only until the system's pool is
// first seeded, at boot; any thread.
#pragma once

#include <cstddef>
#include <span>

#include "base/error.h"

namespace vistrel {

// Fills `out` entirely, or fails naming the system's reason.
base::Result<void> systemRandom(std::span<std::byte> out);

}  // namespace vistrel
