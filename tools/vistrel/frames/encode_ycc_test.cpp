#include "vistrel/frames/encode_ycc.h"
#include "frame_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "vistrel/frames/image.h"
#include "vistrel/frames/island.h"
#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/jpeg_planes.h"

namespace vistrel {

namespace {

// At the frame's own size the road scales nothing (every sample's taps fall on itself), so its
// file is the frame's planes with the pill painted in, encoded: under the pill each luma sample
// is black, and each chroma sample is the colour of its four pixels mixed with black as the RGB
// painter covers them, to the nearest level. The files are compared byte for byte at quality
// 100, where one level anywhere changes the coded coefficients.
TEST(ScaledInYcc, UnderThePillEachChromaSampleIsItsFourPixelsMixedWithBlack) {
  constexpr int w = 320, h = 64;  // whole MCUs: no padding to repeat
  // A status area in colour, its chroma changing from sample to sample, so that a sample left
  // unmixed or mixed with a rounding of its own shows.
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = static_cast<uint8_t>(200 + (x * 7 + y * 3) % 50);
      p[1] = static_cast<uint8_t>(100 + (x * 5) % 90);
      p[2] = static_cast<uint8_t>(20 + (y * 11 + x) % 70);
      p[3] = 255;
    }
  const std::string in = *encodeJpeg(img, 95);
  // Odd edges: chroma samples half covered at both ends and at the top and bottom rows.
  const IslandRect pill{101, 9, 219, 41};

  RgbaImage covered{w, h, Pixels(static_cast<size_t>(w) * h * 4, 255)};
  paintPill(covered, pill);
  auto black = [&](int x, int y) { return covered.at(x, y)[0] == 0; };
  Planes want = *decodePlanes(in);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (black(x, y)) want.y[static_cast<size_t>(y) * lumaStride(w) + x] = 0;
  for (int cy = 0; cy < h / 2; ++cy)
    for (int cx = 0; cx < w / 2; ++cx) {
      const int n = black(2 * cx, 2 * cy) + black(2 * cx + 1, 2 * cy) + black(2 * cx, 2 * cy + 1) +
                    black(2 * cx + 1, 2 * cy + 1);
      for (std::vector<uint8_t>* plane : {&want.cb, &want.cr}) {
        uint8_t& v = (*plane)[static_cast<size_t>(cy) * chromaStride(w) + cx];
        v = static_cast<uint8_t>(std::floor((v * (4.0 - n) + 128.0 * n) / 4 + 0.5));
      }
    }
  auto out = JpegPlanesOut::open(w, h, 100);
  ASSERT_TRUE(out);
  for (int m = 0; m < Planes::mcuRows(h); ++m) ASSERT_TRUE(out->write(want.row(m)));
  const std::string reference = *out->finish();

  auto got = scaledInYcc(in, w, h, 100, pill);
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_TRUE(*got);
  EXPECT_TRUE(**got == reference) << "the planes under the pill are not the reference's";
}

}  // namespace

}  // namespace vistrel
