#include "vistrel/frames/scale.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vistrel {

namespace {

// Noise with flat blocks of one colour, so that flat and mixed neighbourhoods alternate.
RgbaImage blocks(int w, int h, uint32_t seed) {
  RgbaImage img = noise(w, h, seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((x / 5 + y / 3) % 2 == 0) {
        uint8_t* p = img.at(x, y);
        p[0] = 200;
        p[1] = 13;
        p[2] = static_cast<uint8_t>(x / 5 % 6 * 40);
        p[3] = 255;
      }
  return img;
}

// Cells of one colour each, so that most neighbourhoods are flat along their rows, down their
// columns or both, as on a phone screen's straight edges.
RgbaImage cells(int w, int h, uint32_t seed) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t v = (static_cast<uint32_t>(x / 4) * 2654435761u) ^
                   (static_cast<uint32_t>(y / 3) * 40503u) ^ seed;
      v *= 2246822519u;
      std::memcpy(img.at(x, y), &v, 4);
    }
  return img;
}

// Noise with every pixel opaque, as decoded frames are, but for every `translucentEvery`th pixel
// (0: none), so that opaque and translucent neighbourhoods alternate.
RgbaImage opaque(int w, int h, uint32_t seed, int translucentEvery = 0) {
  RgbaImage img = noise(w, h, seed);
  for (size_t i = 0; i < img.pix.size() / 4; ++i)
    if (translucentEvery == 0 || i % static_cast<size_t>(translucentEvery) != 0)
      img.pix[4 * i + 3] = 255;
  return img;
}

// The bilinear formula written out as plainly as it reads, everything computed per sample.
RgbaImage plainScale(const RgbaImage& src, int ow, int oh) {
  RgbaImage out{ow, oh, Pixels(static_cast<size_t>(ow) * oh * 4, 0)};
  const double xr = static_cast<double>(src.width) / ow;
  const double yr = static_cast<double>(src.height) / oh;
  for (int y = 0; y < oh; ++y) {
    for (int x = 0; x < ow; ++x) {
      for (int c = 0; c < 4; ++c) {
        double sy = (y + 0.5) * yr - 0.5;
        int y0 = static_cast<int>(std::floor(sy));
        double fy = sy - y0;
        int y1 = y0 + 1;
        y0 = std::clamp(y0, 0, src.height - 1);
        y1 = std::clamp(y1, 0, src.height - 1);
        double sx = (x + 0.5) * xr - 0.5;
        int x0 = static_cast<int>(std::floor(sx));
        double fx = sx - x0;
        int x1 = x0 + 1;
        x0 = std::clamp(x0, 0, src.width - 1);
        x1 = std::clamp(x1, 0, src.width - 1);
        double p00 = src.at(x0, y0)[c], p10 = src.at(x1, y0)[c];
        double p01 = src.at(x0, y1)[c], p11 = src.at(x1, y1)[c];
        double top = p00 + (p10 - p00) * fx;
        double bottom = p01 + (p11 - p01) * fx;
        out.at(x, y)[c] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5);
      }
    }
  }
  return out;
}

TEST(Scale, OutputSize) {
  struct Case {
    int w, h, maxW, ow, oh;
  } cases[] = {
      {300, 650, 200, 200, 433},  // height rounds down
      {300, 650, 300, 300, 650},  // equal: no scaling
      {300, 650, 301, 300, 650},
      {300, 650, 0, 300, 650},
      {300, 650, -5, 300, 650},
      {1000, 1, 10, 10, 1},                 // at least one row
      {60000, 60000, 59999, 59999, 59999},  // maxW × H beyond an int
  };
  for (const Case& c : cases)
    EXPECT_EQ(outputSize(c.w, c.h, c.maxW), std::make_pair(c.ow, c.oh))
        << c.w << "x" << c.h << " maxW " << c.maxW;
}

TEST(Scale, MatchesTheFormulaByteForByte) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {
      {7, 5, 3, 2}, {10, 10, 3, 7},   {13, 17, 5, 11},    {1179, 40, 600, 20}, {1179, 37, 400, 12},
      {1, 9, 1, 4}, {9, 1, 4, 1},     {1, 1, 1, 1},       {5, 5, 5, 5},        {2, 3, 1, 1},
      {3, 3, 7, 8}, {101, 3, 100, 1}, {640, 31, 641, 30},
  };
  uint32_t seed = 7;
  for (const Case& c : cases) {
    for (const RgbaImage& src :
         {noise(c.w, c.h, ++seed), blocks(c.w, c.h, ++seed), cells(c.w, c.h, ++seed),
          opaque(c.w, c.h, ++seed), opaque(c.w, c.h, ++seed, 37)}) {
      const RgbaImage got = scaleBilinear(src, c.ow, c.oh);
      ASSERT_EQ(got.width, c.ow);
      ASSERT_EQ(got.height, c.oh);
      EXPECT_EQ(got.pix, plainScale(src, c.ow, c.oh).pix)
          << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh;
    }
  }
}

// One colour (or one per row: a vertical gradient) with a speck in every 23rd pixel of every
// 7th row: long flat spans, each broken somewhere along its length (first, last or middle
// pixel) in one row or the other.
RgbaImage specks(int w, int h, bool gradient = false) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      const bool speck = y % 7 == 3 && x % 23 == y % 23;
      p[0] = 30, p[1] = 140, p[2] = static_cast<uint8_t>(gradient ? 3 * y : 220), p[3] = 255;
      if (speck) p[(x + y) % 4] ^= 1;  // one channel off by one: any lane may differ
    }
  return img;
}

TEST(Scale, FlatSpansWithSpecksMatchTheFormula) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {
      {1179, 60, 600, 30}, {1179, 60, 400, 20}, {1179, 30, 1170, 29}, {1179, 30, 100, 9},
      {1179, 30, 33, 5},   {64, 16, 16, 8},     {17, 4, 9, 2},
  };
  for (const Case& c : cases)
    for (bool gradient : {false, true}) {
      const RgbaImage src = specks(c.w, c.h, gradient);
      EXPECT_EQ(scaleBilinear(src, c.ow, c.oh).pix, plainScale(src, c.ow, c.oh).pix)
          << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh << (gradient ? " gradient" : "");
    }
}

TEST(Scale, RowScalerGivesTheWholeImagesRows) {
  struct Case {
    int w, h, ow, oh;
  } cases[] = {
      {301, 97, 120, 40},
      {11, 6, 10, 3},  // the last four columns' pixels end 4 bytes short of 32 from the first's
      {1179, 9, 600, 4},
  };
  for (const Case& c : cases)
    for (const RgbaImage& src : {cells(c.w, c.h, 5), opaque(c.w, c.h, 6)}) {
      const RgbaImage whole = scaleBilinear(src, c.ow, c.oh);
      const RowScaler scaler(c.w, c.h, c.ow, c.oh);
      const size_t stride = static_cast<size_t>(c.w) * 4;
      int last = 0;
      std::vector<uint8_t> row(static_cast<size_t>(c.ow) * 4);
      for (int y = 0; y < c.oh; ++y) {
        const RowScaler::Rows r = scaler.rowsFor(y);
        ASSERT_GE(r.r0, last) << "row " << y;  // callers decoding top down rely on this
        ASSERT_TRUE(r.r1 == r.r0 || r.r1 == r.r0 + 1) << "row " << y;
        last = r.r0;
        // Copies of the two rows alone, as a caller holding only a band would pass them: a
        // read past a row's end is one past its allocation.
        const std::vector<uint8_t> a(src.at(0, r.r0), src.at(0, r.r0) + stride);
        const std::vector<uint8_t> b(src.at(0, r.r1), src.at(0, r.r1) + stride);
        scaler.row(r, a.data(), b.data(), row.data());
        EXPECT_TRUE(std::equal(row.begin(), row.end(), whole.at(0, y)))
            << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh << ", row " << y;
      }
    }
}

TEST(Scale, SameSizeIsTheIdentity) {
  const RgbaImage src = noise(9, 4);
  EXPECT_EQ(scaleBilinear(src, 9, 4).pix, src.pix);
}

}  // namespace

}  // namespace vistrel
