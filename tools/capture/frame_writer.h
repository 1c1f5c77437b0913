// The frame stream on standard output: each record is the JPEG's length as a 4-byte big-endian
// unsigned integer, then the JPEG, with nothing before, between or after records. Writes block;
// one thread at a time per descriptor.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "error.h"

namespace lenstrap {

// The largest image a record may carry: vistrel's reader stops at a longer one.
inline constexpr std::uint32_t kMaxFrameBytes = 32u << 20;

// The record header for an image of `n` bytes (n below 2^32).
std::array<char, 4> frameHeader(std::uint32_t n);

// Writes one record to `fd` as two unbuffered writes, header then image. An image that is empty
// or above kMaxFrameBytes is refused before anything is written. Writes are not guarded:
// with SIGPIPE at its default, a reader that closed the pipe ends the process here.
Result<> writeFrame(int fd, std::string_view jpeg);

}  // namespace lenstrap
