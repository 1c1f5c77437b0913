// The video's decoding of two frames in a row, damaged: the first decoded whole into a picture,
// the second into the same picture with the first as the frame it holds (so that only its
// changed rows of MCUs are decoded, when both are laid out alike). Each must decode or fail,
// never fault. The first two bytes give the first frame's length.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "vistrel/video/yuv.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = std::min<std::size_t>(size - 2, std::size_t{data[0]} << 8 | data[1]);
  const std::string_view all(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view first = all.substr(0, n), second = all.substr(n);
  YuvPicture picture;
  if (!decodeToYuv(first, picture)) return 0;
  (void)decodeToYuv(second, picture, first);
  return 0;
}
