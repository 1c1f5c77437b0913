// An 8-bit RGBA image: width × height pixels, rows top to bottom, four bytes per pixel
// (red, green, blue, alpha), no padding between rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pix;  // width * height * 4 bytes

  uint8_t* at(int x, int y) { return pix.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const {
    return pix.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};
