// The last component of a path, as basename(1) gives it. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// The last component of `path` without trailing slashes ("a/b/" is "b"); "/" for a path of
// slashes only, "." for an empty one.
std::string baseName(std::string_view path);

}  // namespace base
