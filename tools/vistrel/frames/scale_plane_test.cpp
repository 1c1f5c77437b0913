#include "vistrel/frames/scale_plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

namespace {

struct Plane {
  int w, h;
  std::vector<uint8_t> pix;
  uint8_t at(int x, int y) const { return pix[static_cast<size_t>(y) * w + x]; }
};

// Noise with runs of one value, so that flat and mixed neighbourhoods alternate.
Plane noisePlane(int w, int h, uint32_t seed) {
  Plane p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (size_t i = 0; i < p.pix.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    p.pix[i] = (i / 7) % 3 == 0 ? 200 : static_cast<uint8_t>(seed >> 24);
  }
  return p;
}

// Cells of one value each, 40 samples wide and 3 rows high, with a narrower cell of noise now
// and then: flat spans along rows, steps between rows, and mixed spans beside them.
Plane cellPlane(int w, int h, uint32_t seed) {
  Plane p = noisePlane(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 40 + y / 3) % 5 != 0)
        p.pix[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x / 40) * 37 + (y / 3) * 11);
  return p;
}

// The bilinear formula written out as plainly as it reads, every sample on its own.
Plane plainScale(const Plane& src, int ow, int oh, double xr, double yr) {
  Plane out{ow, oh, std::vector<uint8_t>(static_cast<size_t>(ow) * oh)};
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      double sy = (y + 0.5) * yr - 0.5;
      int y0 = static_cast<int>(std::floor(sy));
      double fy = sy - y0;
      int y1 = std::clamp(y0 + 1, 0, src.h - 1);
      y0 = std::clamp(y0, 0, src.h - 1);
      double sx = (x + 0.5) * xr - 0.5;
      int x0 = static_cast<int>(std::floor(sx));
      double fx = sx - x0;
      int x1 = std::clamp(x0 + 1, 0, src.w - 1);
      x0 = std::clamp(x0, 0, src.w - 1);
      double p00 = src.at(x0, y0), p10 = src.at(x1, y0), p01 = src.at(x0, y1), p11 = src.at(x1, y1);
      double top = p00 + (p10 - p00) * fx;
      double bottom = p01 + (p11 - p01) * fx;
      out.pix[static_cast<size_t>(y) * ow + x] =
          static_cast<uint8_t>(top + (bottom - top) * fy + 0.5);
    }
  return out;
}

// Every ratio the presets use on a phone frame's luma and chroma, downscales far and near,
// upscales, one column and edges whose taps clamp, on noise and on flat cells: the bytes of the
// plain formula.
TEST(PlaneScaler, GivesThePlainFormulasBytes) {
  struct Case {
    int sw, sh, ow, oh;
    double xr, yr;  // 0: the plane's own ratio
  } cases[] = {
      {1179, 2556, 600, 1300, 0, 0},
      {1179, 2556, 400, 867, 0, 0},
      {590, 1278, 300, 650, 1179.0 / 600, 2556.0 / 1300},  // chroma at the luma's ratios
      {590, 1278, 200, 434, 1179.0 / 400, 2556.0 / 867},
      {1179, 2556, 236, 512, 0, 0},  // near 5: four columns' taps just fit in 16 samples, or not
      {300, 650, 7, 15, 0, 0},
      {33, 20, 64, 41, 0, 0},
      {17, 9, 1, 1, 0, 0},
      {5, 3, 4, 2, 0, 0},
      {64, 64, 63, 63, 0, 0},
  };
  for (const Case& c : cases)
    for (const bool cells : {false, true}) {
      const auto seed = static_cast<uint32_t>(c.sw * 31 + c.ow);
      const Plane src = cells ? cellPlane(c.sw, c.sh, seed) : noisePlane(c.sw, c.sh, seed);
      const double xr = c.xr ? c.xr : static_cast<double>(c.sw) / c.ow;
      const double yr = c.yr ? c.yr : static_cast<double>(c.sh) / c.oh;
      const Plane want = plainScale(src, c.ow, c.oh, xr, yr);
      const PlaneScaler s(c.sw, c.sh, c.ow, xr, yr);
      std::vector<uint8_t> got(static_cast<size_t>(c.ow) * c.oh);
      int lastR0 = 0;
      for (int y = 0; y < c.oh; ++y) {
        const PlaneScaler::Rows r = s.rowsFor(y);
        EXPECT_GE(r.r0, lastR0);
        lastR0 = r.r0;
        s.row(r, src.pix.data() + static_cast<size_t>(r.r0) * c.sw,
              src.pix.data() + static_cast<size_t>(r.r1) * c.sw,
              got.data() + static_cast<size_t>(y) * c.ow);
      }
      EXPECT_EQ(got, want.pix) << c.sw << "x" << c.sh << " -> " << c.ow << "x" << c.oh
                               << (cells ? " cells" : "");
    }
}

}  // namespace

}  // namespace vistrel
