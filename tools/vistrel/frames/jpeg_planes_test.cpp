#include "vistrel/frames/jpeg_planes.h"
#include "frame_planes.h"
#include "jpeg_head.h"
#include "test_images.h"
#include "tj_encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "vistrel/frames/jpeg.h"

namespace vistrel {

namespace {

// Peak signal-to-noise ratio of plane b against a over w × h samples, in dB.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int w, int h,
            int stride) {
  double sum = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d =
          double(a[static_cast<size_t>(y) * stride + x]) - b[static_cast<size_t>(y) * stride + x];
      sum += d * d;
    }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (sum / (double(w) * h)));
}

// Planes decoded and encoded again at the same size come back close to what they were, in a
// file whose head (size, sampling, tables) is the one encodeJpeg writes at that quality; every
// size, whole MCUs or not.
TEST(JpegPlanes, RoundTripWithEncodeJpegsTables) {
  for (const auto& [w, h] :
       {std::pair{64, 48}, std::pair{33, 17}, std::pair{301, 651}, std::pair{1, 1}}) {
    const RgbaImage img = noise(w, h, 3);
    const std::string src = *encodeJpeg(img, 95);
    auto planes = decodePlanes(src);
    ASSERT_TRUE(planes) << planes.error().message;
    ASSERT_EQ(planes->width, w);
    ASSERT_EQ(planes->height, h);
    auto out = JpegPlanesOut::open(w, h, 95);
    ASSERT_TRUE(out) << out.error().message;
    for (int m = 0; m < Planes::mcuRows(h); ++m) ASSERT_TRUE(out->write(planes->row(m)));
    auto jpeg = out->finish();
    ASSERT_TRUE(jpeg) << jpeg.error().message;
    EXPECT_EQ(headerOf(*jpeg), headerOf(src)) << w << "x" << h;
    auto again = decodePlanes(*jpeg);
    ASSERT_TRUE(again);
    EXPECT_GE(psnr(planes->y, again->y, w, h, lumaStride(w)), 40) << w << "x" << h;
    EXPECT_GE(psnr(planes->cb, again->cb, chromaSize(w), chromaSize(h), chromaStride(w)), 40)
        << w << "x" << h;
    EXPECT_GE(psnr(planes->cr, again->cr, chromaSize(w), chromaSize(h), chromaStride(w)), 40)
        << w << "x" << h;
  }
}

TEST(JpegPlanes, RefusesOtherLayoutsAndBrokenFiles) {
  const RgbaImage img = noise(64, 64, 2);
  for (const auto& [samp, flags] :
       {std::pair{int(TJSAMP_444), 0}, std::pair{int(TJSAMP_422), 0},
        std::pair{int(TJSAMP_GRAY), 0}, std::pair{int(TJSAMP_420), int(TJFLAG_PROGRESSIVE)}}) {
    auto p = JpegPlanes::open(tjEncode(img, samp, flags));
    ASSERT_FALSE(p) << samp << " " << flags;
    EXPECT_EQ(p.error().message, "jpeg decode: not baseline 4:2:0 YCbCr");
  }
  const std::string good = tjEncode(img, TJSAMP_420, 0);
  ASSERT_TRUE(decodePlanes(good));
  for (const std::string& bad :
       {good.substr(0, good.size() / 2), good.substr(0, good.size() - 2), std::string("junk")})
    EXPECT_FALSE(decodePlanes(bad)) << bad.size() << " bytes";
  EXPECT_FALSE(JpegPlanes::open(withClaimedSize(good, 65475, 64893)));
  auto in = JpegPlanes::open(good);
  EXPECT_FALSE(in->finish());  // rows left undecoded
}

TEST(JpegPlanesOut, RefusesWhatEncodeJpegRefuses) {
  EXPECT_FALSE(JpegPlanesOut::open(0, 5, 80));
  EXPECT_FALSE(JpegPlanesOut::open(5, 5, 0));
  EXPECT_FALSE(JpegPlanesOut::open(5, 5, 101));
  EXPECT_FALSE(JpegPlanesOut::open(5, 5, 80)->finish());  // no rows written
  ASSERT_EQ(setenv("TJ_OPTIMIZE", "1", 1), 0);
  EXPECT_FALSE(JpegPlanesOut::open(5, 5, 80));
  unsetenv("TJ_OPTIMIZE");
}

}  // namespace

}  // namespace vistrel
