#include "base/frame_record.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/io.h"

namespace base {

namespace {
constexpr std::size_t kReadBuffer = 1 << 20;
}  // namespace

std::array<char, 4> frameHeader(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

Result<> writeFrame(int fd, std::string_view jpeg) {
  if (jpeg.empty() || jpeg.size() > kMaxFrameBytes)
    return fail("a frame of " + std::to_string(jpeg.size()) + " bytes cannot be framed");
  auto head = frameHeader(static_cast<std::uint32_t>(jpeg.size()));
  if (auto r = writeAll(fd, {head.data(), head.size()}, "standard output"); !r) return r;
  return writeAll(fd, jpeg, "standard output");
}

RecordReader::RecordReader(int fd) : fd_(fd), buf_(new char[kReadBuffer]) {}

std::optional<std::string> RecordReader::next() {
  unsigned char head[4];
  if (!readExact(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  std::uint32_t n = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                    std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
  if (n == 0 || n > kMaxFrameBytes) return std::nullopt;
  bool ok = false;
  std::string bytes;
  // One allocation at the announced size, filled in place without zeroing it first.
  bytes.resize_and_overwrite(n, [&](char* p, std::size_t size) {
    ok = readExact(p, size);
    return ok ? size : 0;
  });
  if (!ok) return std::nullopt;
  return bytes;
}

ssize_t RecordReader::readSome(char* dst, std::size_t n) {
  ssize_t r;
  while ((r = ::read(fd_, dst, n)) < 0 && errno == EINTR) {
  }
  return r;
}

bool RecordReader::readExact(char* dst, std::size_t n) {
  while (n > 0) {
    if (pos_ == end_) {
      // A remainder as large as the buffer goes straight to its place: buffering it would
      // only add a copy.
      char* into = n >= kReadBuffer ? dst : buf_.get();
      ssize_t r = readSome(into, n >= kReadBuffer ? n : kReadBuffer);
      if (r <= 0) return false;
      if (into == dst) {
        dst += r;
        n -= static_cast<std::size_t>(r);
        continue;
      }
      pos_ = 0;
      end_ = static_cast<std::size_t>(r);
    }
    std::size_t take = std::min(n, end_ - pos_);
    std::memcpy(dst, buf_.get() + pos_, take);
    pos_ += take;
    dst += take;
    n -= take;
  }
  return true;
}

}  // namespace base
