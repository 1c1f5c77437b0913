// The frame stream of the capture helper as records: a 4-byte big-endian length, then that many
// bytes of one JPEG. Reads through one buffer with exact-count reads; one reader per stream, used
// by one thread at a time; calls block until the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "proc.h"

// The ceiling bounds what a damaged length field can make the reader allocate.
inline constexpr std::uint32_t kMaxRecord = 32u << 20;

class RecordReader {
 public:
  explicit RecordReader(proc::Fd fd);

  // The next record's bytes; none at the end of the stream, on a read error, inside a short
  // record, or at a length of 0 or above the ceiling.
  std::optional<std::string> next();

 private:
  ssize_t readSome(char* dst, std::size_t n);
  bool readExact(char* dst, std::size_t n);

  proc::Fd fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};
