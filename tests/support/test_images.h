// Images for the image-processing tests. Test code only.
#pragma once

#include <cstdint>
#include <vector>

#include "vistrel/frames/image.h"

namespace vistrel {

// Deterministic noise, so that every sample of the scaler matters.
inline RgbaImage noise(int w, int h, uint32_t seed = 1) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4, 0)};
  for (auto& b : img.pix) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return img;
}

}  // namespace vistrel
