#include "base/frame_record.h"

#include "base/io.h"

namespace base {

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

namespace {

// A read error, or an end of input inside a record, ends the stream as its clean end does.
bool fill(int fd, char* dst, std::size_t n) {
  auto got = readExact(fd, dst, n, "frame record");
  return got && *got;
}

}  // namespace

RecordReader::RecordReader(int fd) : fd_(fd) {}

std::optional<std::string> RecordReader::next() {
  unsigned char head[4];
  if (!fill(fd_, reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  std::uint32_t n = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                    std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
  if (n == 0 || n > kMaxFrameBytes) return std::nullopt;
  bool ok = false;
  std::string bytes;
  // One allocation at the announced size, filled in place without zeroing it first.
  bytes.resize_and_overwrite(n, [&](char* p, std::size_t size) {
    ok = fill(fd_, p, size);
    return ok ? size : 0;
  });
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace base
