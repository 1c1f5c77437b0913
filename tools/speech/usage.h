// The usage line and the end of a process whose command line is wrong: the line on standard error,
// nothing on standard output, exit status 2. Safe from any thread.
#pragma once

#include <string_view>

namespace murmelo {

// Written byte for byte to standard error for a usage error.
inline constexpr std::string_view usageLine =
    "usage: murmelo status | request mic|speech | listen [--file f] | speak [--out f] | "
    "--version\n";

// The usage line on standard error, then exit 2. Never returns.
[[noreturn]] void usageExit();

}  // namespace murmelo
