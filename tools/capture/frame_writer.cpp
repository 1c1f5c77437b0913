/*
 * Frames an image by writing its length and then its bytes, giving up at the first write that
 * fails.
 */
#include "frame_writer.h"

#include <fmt/format.h>

#include "io.h"

namespace lenstrap {

// Most significant byte first: 300 gives 0, 0, 1, 44.
std::array<char, 4> frameHeader(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

Result<> writeFrame(int fd, std::string_view jpeg) {
  if (jpeg.empty() || jpeg.size() > kMaxFrameBytes)
    return fail(fmt::format("a frame of {} bytes cannot be framed", jpeg.size()));
  auto head = frameHeader(static_cast<std::uint32_t>(jpeg.size()));
  if (auto r = base::writeAll(fd, {head.data(), head.size()}, "standard output"); !r) return r;
  return base::writeAll(fd, jpeg, "standard output");
}

}  // namespace lenstrap
