#include "vistrel/video/yuv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "libjpeg_encode.h"
#include "test_images.h"
#include "tj_encode.h"
#include "vistrel/frames/jpeg.h"

namespace vistrel {

namespace {

// Flat colour blocks (16 × 16, so that every 4:2:0 MCU is one colour): grey, red, green, blue,
// white and black by turns.
RgbaImage blocks(int w, int h) {
  static const uint8_t colours[6][3] = {{128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                                        {0, 0, 255},     {255, 255, 255}, {0, 0, 0}};
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = colours[(x / 16 + y / 16) % 6];
      uint8_t* p = img.at(x, y);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return img;
}

// JFIF's full-range BT.601, the samples a JPEG holds.
struct Ycc {
  int y, cb, cr;
};
Ycc jfif(const uint8_t* p) {
  const double r = p[0], g = p[1], b = p[2];
  return {static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5),
          static_cast<int>(128 - 0.168736 * r - 0.331264 * g + 0.5 * b + 0.5),
          static_cast<int>(128 + 0.5 * r - 0.418688 * g - 0.081312 * b + 0.5)};
}

// Each block's centre sample, against the colour the block was painted.
void expectBlockColours(const RgbaImage& img, const YuvPicture& p, int tolerance) {
  for (int by = 0; by + 16 <= img.height; by += 16)
    for (int bx = 0; bx + 16 <= img.width; bx += 16) {
      const Ycc want = jfif(img.at(bx + 8, by + 8));
      const int cy = (by + 8) / 2, cx = (bx + 8) / 2;
      EXPECT_NEAR(p.yRow(by + 8)[bx + 8], want.y, tolerance) << bx << "," << by;
      EXPECT_NEAR(p.cb[static_cast<size_t>(cy) * p.cStride + cx], want.cb, tolerance)
          << bx << "," << by;
      EXPECT_NEAR(p.cr[static_cast<size_t>(cy) * p.cStride + cx], want.cr, tolerance)
          << bx << "," << by;
    }
}

TEST(DecodeToYuv, BothRoadsGiveJpegsOwnSamples) {
  const RgbaImage img = blocks(96, 64);
  for (int samp : {TJSAMP_420, TJSAMP_444, TJSAMP_422}) {
    SCOPED_TRACE(samp);
    const std::string jpeg = tjEncode(img, samp, 0, 95);
    YuvPicture p;
    ASSERT_TRUE(decodeToYuv(jpeg, p));
    EXPECT_EQ(p.width, 96);
    EXPECT_EQ(p.height, 64);
    expectBlockColours(img, p, 3);
  }
}

TEST(DecodeToYuv, AGreyscaleJpegHasNeutralChroma) {
  const std::string jpeg = tjEncode(blocks(32, 32), TJSAMP_GRAY, 0, 95);
  YuvPicture p;
  ASSERT_TRUE(decodeToYuv(jpeg, p));
  EXPECT_EQ(p.cb[0], 128);
  EXPECT_EQ(p.cr[0], 128);
}

TEST(DecodeToYuv, AnOddSideIsPaddedWithTheLastColumnAndRow) {
  for (auto [w, h] : {std::pair{1179, 2556}, std::pair{401, 867}, std::pair{17, 15}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const std::string jpeg = *encodeJpeg(blocks(w, h), 90);
    YuvPicture p;
    ASSERT_TRUE(decodeToYuv(jpeg, p));
    EXPECT_EQ(p.pictureWidth, w);
    EXPECT_EQ(p.pictureHeight, h);
    EXPECT_EQ(p.width, (w + 1) / 2 * 2);
    EXPECT_EQ(p.height, (h + 1) / 2 * 2);
    if (w % 2) {
      for (int r = 0; r < h; ++r) ASSERT_EQ(p.yRow(r)[w], p.yRow(r)[w - 1]) << "row " << r;
    }
    if (h % 2) {
      for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.yRow(h)[x], p.yRow(h - 1)[x]) << "column " << x;
    }
  }
}

// The planes' samples over the picture (and the chroma over its half), row by row.
std::string samples(const YuvPicture& p) {
  std::string out;
  for (int r = 0; r < p.height; ++r) out.append(reinterpret_cast<const char*>(p.yRow(r)), p.width);
  for (const Pixels* c : {&p.cb, &p.cr})
    for (int r = 0; r < p.height / 2; ++r)
      out.append(reinterpret_cast<const char*>(c->data() + static_cast<size_t>(r) * p.cStride),
                 p.width / 2);
  return out;
}

// Noise, with rows `from` to `to` painted over in another noise.
RgbaImage changedRows(int w, int h, int from, int to) {
  RgbaImage img = noise(w, h, 1);
  const RgbaImage other = noise(w, h, 2);
  for (int r = from; r < to; ++r)
    std::copy_n(other.at(0, r), static_cast<size_t>(w) * 4, img.at(0, r));
  return img;
}

TEST(DecodeToYuv, OnlyTheRowsThatChangedAreDecodedAndTheResultIsTheWholeFile) {
  struct Case {
    const char* what;
    int w, h, from, to;
    bool optimize;  // tables made for the picture: not laid out as the one before
    int decoded;
  } cases[] = {
      {"three rows of MCUs in the middle", 200, 160, 40, 70, false, 3},
      {"the last, short row", 101, 75, 70, 75, false, 1},
      {"nothing", 200, 160, 0, 0, false, 0},
      {"other tables: the whole file", 200, 160, 40, 70, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = libjpegEncode(noise(c.w, c.h, 1), 1, false);
    const std::string now = libjpegEncode(changedRows(c.w, c.h, c.from, c.to), 1, c.optimize);
    YuvPicture whole, rows;
    ASSERT_TRUE(decodeToYuv(now, whole));
    ASSERT_TRUE(decodeToYuv(before, rows));
    auto decoded = decodeToYuv(now, rows, before);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, c.decoded);
    EXPECT_EQ(samples(rows), samples(whole));
  }
}

TEST(DecodeToYuv, AFileWithoutAMarkerAfterEveryRowIsDecodedWhole) {
  const std::string before = libjpegEncode(noise(64, 64, 1), 0, false);
  const std::string now = libjpegEncode(changedRows(64, 64, 0, 16), 0, false);
  YuvPicture p;
  ASSERT_TRUE(decodeToYuv(before, p));
  EXPECT_EQ(decodeToYuv(now, p, before).value_or(-1), 4);
}

TEST(DecodeToYuv, RefusesWhatIsNoJpeg) {
  YuvPicture p;
  EXPECT_FALSE(decodeToYuv("not a jpeg", p));
  const std::string jpeg = *encodeJpeg(blocks(64, 64), 90);
  EXPECT_FALSE(decodeToYuv(std::string_view(jpeg).substr(0, jpeg.size() / 2), p));
}

}  // namespace

}  // namespace vistrel
