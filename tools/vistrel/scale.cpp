#include "scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Where output column (or row) i samples the source: the two neighbouring source indices,
// clamped to the image, and the weight of the second, taken before clamping.
struct Tap {
  int i0;
  int i1;
  double f;
};

Tap tapFor(int i, double ratio, int size) {
  double s = (i + 0.5) * ratio - 0.5;
  double lo = std::floor(s);
  auto i0 = static_cast<int>(lo);
  return {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), s - lo};
}

}  // namespace

std::pair<int, int> outputSize(int width, int height, int maxW) {
  if (maxW <= 0 || maxW >= width) return {width, height};
  // 64-bit: maxW × height overflows an int on tall frames.
  auto h = static_cast<int>(static_cast<int64_t>(maxW) * height / width);
  return {maxW, std::max(h, 1)};
}

RgbaImage scaleBilinear(const RgbaImage& src, int outW, int outH) {
  RgbaImage out;
  out.width = outW;
  out.height = outH;
  out.pix.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
  const double xr = static_cast<double>(src.width) / outW;
  const double yr = static_cast<double>(src.height) / outH;

  // A column's taps are the same on every row: computing them once gives the same doubles.
  std::vector<Tap> cols(static_cast<size_t>(outW));
  for (int x = 0; x < outW; ++x) {
    Tap t = tapFor(x, xr, src.width);
    cols[static_cast<size_t>(x)] = {t.i0 * 4, t.i1 * 4, t.f};
  }

  uint8_t* o = out.pix.data();
  for (int y = 0; y < outH; ++y) {
    const Tap row = tapFor(y, yr, src.height);
    const double fy = row.f;
    const uint8_t* r0 = src.at(0, row.i0);
    const uint8_t* r1 = src.at(0, row.i1);
    for (const Tap& c : cols) {
      for (int ch = 0; ch < 4; ++ch) {
        const double p00 = r0[c.i0 + ch], p10 = r0[c.i1 + ch];
        const double p01 = r1[c.i0 + ch], p11 = r1[c.i1 + ch];
        const double top = p00 + (p10 - p00) * c.f;
        const double bottom = p01 + (p11 - p01) * c.f;
        *o++ = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5);
      }
    }
  }
  return out;
}
