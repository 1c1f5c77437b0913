// The frame record, the one form in which lenstrap hands images to vistrel: the JPEG's length as a
// 4-byte big-endian unsigned integer, then the JPEG, with nothing before, between or after
// records. lenstrap writes records to its standard output; vistrel's capture-helper reader takes
// them from the pipe. Writes and reads block; one thread at a time per descriptor and per reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The largest image a record may carry, on both sides: the writer refuses a longer one and the
// reader stops at a longer length, so a damaged length field cannot make it allocate more.
inline constexpr std::uint32_t kMaxFrameBytes = 32u << 20;

// The record header for an image of `n` bytes (n below 2^32).
std::array<char, 4> frameHeader(std::uint32_t n);

// Writes one record to `fd` as two unbuffered writes, header then image; a failed write is named
// as one on "standard output", where lenstrap writes its records. An image that is empty or above
// kMaxFrameBytes is refused before anything is written. Writes are not guarded: with SIGPIPE at
// its default, a reader that closed the pipe ends the process here.
Result<> writeFrame(int fd, std::string_view jpeg);

// Reads records from a descriptor it borrows (the owner keeps it open while the reader is used),
// with exact-count reads straight into each record's bytes.
class RecordReader {
 public:
  explicit RecordReader(int fd);

  // The next record's bytes; none at the end of the stream, on a read error, inside a short
  // record, or at a length of 0 or above kMaxFrameBytes.
  std::optional<std::string> next();

 private:
  int fd_;
};

}  // namespace base
