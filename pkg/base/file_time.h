// When a file was last modified, read the same way on every system. Calls stat; safe from any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base {

// Nanoseconds since 1970 at which the file at `path` (a link's target) was last modified; none
// when it cannot be read.
std::optional<std::int64_t> modifiedNs(const std::string& path);

}  // namespace base
