#include "vistrel/frames/orientation.h"

#include <cstring>

namespace vistrel {

bool landscape() { return orientation.load() == orientLandscape; }

std::pair<double, double> toDevice(double nx, double ny) {
  if (landscape()) return {ny, 1 - nx};
  return {nx, ny};
}

std::pair<double, double> toPicture(double dx, double dy) {
  if (landscape()) return {1 - dy, dx};
  return {dx, dy};
}

RgbaImage uprightFrame(RgbaImage img) {
  if (!landscape() || img.height < img.width) return img;
  const int w = img.width, h = img.height;
  RgbaImage out;
  out.width = h;
  out.height = w;
  out.pix.resize(img.pix.size());
  // Output row y is source column y read from the bottom up.
  for (int y = 0; y < out.height; ++y) {
    uint8_t* dst = out.at(0, y);
    for (int x = 0; x < out.width; ++x) std::memcpy(dst + x * 4, img.at(y, h - 1 - x), 4);
  }
  return out;
}

}  // namespace vistrel
