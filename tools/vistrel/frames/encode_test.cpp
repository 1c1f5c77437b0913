#include "vistrel/frames/encode.h"
#include "jpeg_head.h"
#include "test_images.h"
#include "tj_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vistrel/frames/island.h"
#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/orientation.h"
#include "vistrel/frames/scale.h"

namespace vistrel {

namespace {

Frame frameOf(const RgbaImage& img, int quality = 90) {
  return std::make_shared<const std::string>(*encodeJpeg(img, quality));
}

void giveUpIsland() {
  islandResetForTest();
  std::lock_guard lock(island.mu);
  island.checked = islandLearnFrames;
}

// Peak signal-to-noise ratio of b against a over the rectangle, red, green and blue, in dB.
double psnr(const RgbaImage& a, const RgbaImage& b, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        const double d = double(a.at(x, y)[c]) - double(b.at(x, y)[c]);
        sum += d * d;
      }
  const double mse = sum / (double(x1 - x0) * (y1 - y0) * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The same over two JPEGs' whole pictures; 0 when their sizes differ.
double psnr(const std::string& a, const std::string& b) {
  const RgbaImage x = *decodeJpeg(a), y = *decodeJpeg(b);
  if (x.width != y.width || x.height != y.height) return 0;
  return psnr(x, y, 0, 0, x.width, x.height);
}

// A screen as a phone shows one: a photo (colours changing smoothly, with grain), light panels
// with lines of dark grey "text", a gradient, and a white status area at the top with the
// island's black block in it (unless islandDrawn is false). Scaled in YCbCr it looks as it does
// scaled in RGB. Noise would not: where every pixel has a colour of its own, the chroma that
// RGB scaling and subsampling again give differs from the chroma plane scaled on its own.
RgbaImage screenFrame(int w, int h, bool islandDrawn = true) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4, 255)};
  uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      if (y < h / 10) {  // status area
        const bool block = islandDrawn && y >= h / 100 + 1 && y < h * 4 / 100 &&
                           x >= w * 35 / 100 && x < w * 65 / 100;
        p[0] = p[1] = p[2] = block ? 0 : 255;
      } else if (y < h * 4 / 10) {  // photo
        const double u = std::sin(x * 0.05) * std::cos(y * 0.04);
        p[0] = static_cast<uint8_t>(std::clamp(110 + static_cast<int>(90 * u) + grain, 0, 255));
        p[1] = static_cast<uint8_t>(std::clamp(130 + static_cast<int>(60 * u) + grain, 0, 255));
        p[2] = static_cast<uint8_t>(std::clamp(180 - static_cast<int>(50 * u) + grain, 0, 255));
      } else if (y < h * 8 / 10) {  // panels of text
        const bool text = y % 30 > 12 && y % 30 < 20 && x > w / 20 && x < w * 6 / 10 && x % 9 < 7;
        const uint8_t panel = (y / 30) % 2 ? 255 : 242;
        p[0] = p[1] = text ? 30 : panel;
        p[2] = text ? 30 : 246;
      } else {  // gradient
        p[0] = static_cast<uint8_t>(190 - (y - h * 8 / 10) * 60 / h);
        p[1] = static_cast<uint8_t>(210 + (y - h * 8 / 10) * 40 / h);
        p[2] = 230;
      }
    }
  return img;
}

struct EncodeTest : testing::Test {
  void SetUp() override { giveUpIsland(); }
  void TearDown() override {
    islandResetForTest();
    orientation.store(orientPortrait);
  }
};

TEST_F(EncodeTest, PassThroughReturnsTheSameBuffer) {
  for (const Frame& f : {frameOf(noise(30, 60)), std::make_shared<const std::string>("junk")}) {
    EXPECT_EQ(encodeFrame(f, {30, 0, 0}).get(), f.get());
  }
}

// Whatever the island's state, and for a header that claims more pixels than a frame may have
// as for bytes that are no JPEG at all.
TEST_F(EncodeTest, NotAJpegComesBackUnchanged) {
  const std::string good = *frameOf(noise(30, 60));
  for (const bool searching : {false, true})
    for (const std::string& bytes :
         {std::string("plainly not a jpeg"), std::string(), good.substr(0, good.size() / 2),
          withClaimedSize(good, 65475, 64893)}) {
      if (searching) islandResetForTest();
      const auto f = std::make_shared<const std::string>(bytes);
      for (streamCfg cfg :
           {streamCfg{6, 600, 65}, streamCfg{3, 10, 0}, streamCfg{30, 0, 85}, streamCfg{30, 0, 0}})
        EXPECT_EQ(encodeFrame(f, cfg).get(), f.get()) << bytes.size() << " bytes";
    }
}

TEST_F(EncodeTest, ScalesAndEncodesAtTheQuality) {
  const Frame in = frameOf(screenFrame(300, 650));
  const RgbaImage decoded = *decodeJpeg(*in);
  struct Case {
    streamCfg cfg;
    int ow, oh, quality;
  } cases[] = {
      {{6, 200, 65}, 200, 433, 65},
      {{6, 100, 65}, 100, 216, 65},  // 216.67: the height rounds
                                     // down, not to the nearest row
      {{6, 300, 45}, 300, 650, 45},  // at the width: not scaled, still re-encoded
      {{6, 900, 45}, 300, 650, 45},
      {{6, 200, 0}, 200, 433, 85},  // no quality chosen
      {{6, 0, 100}, 300, 650, 100},
      {{6, 200, 101}, 200, 433, 85},
      {{6, 200, -3}, 200, 433, 85},
  };
  for (const Case& c : cases) {
    const Frame out = encodeFrame(in, c.cfg);
    RgbaImage want = c.ow == 300 ? decoded : scaleBilinear(decoded, c.ow, c.oh);
    const std::string today = *encodeJpeg(want, c.quality);
    const std::string what =
        "maxW " + std::to_string(c.cfg.maxW) + " quality " + std::to_string(c.cfg.quality);
    EXPECT_EQ(decodeJpeg(*out)->height, c.oh) << what;
    EXPECT_EQ(headerOf(*out), headerOf(today)) << what;
    if (c.ow == 300)
      EXPECT_EQ(*out, today) << what;
    else
      EXPECT_GE(psnr(*out, today), 40) << what;
  }
}

// A full-size frame is searched while searching; one where nothing is found has nothing to
// paint and comes back as it was.
TEST_F(EncodeTest, SearchingIslandSearchesAFullSizeFrame) {
  islandResetForTest();
  RgbaImage img = noise(100, 200);
  for (size_t i = 0; i < img.pix.size(); i += 4) img.pix[i] = img.pix[i + 1] = img.pix[i + 2] = 255;
  const Frame in = frameOf(img, 100);
  const Frame out = encodeFrame(in, {30, 0, 0});
  EXPECT_EQ(out.get(), in.get());
  std::lock_guard lock(island.mu);
  EXPECT_EQ(island.checked, 1);
}

TEST_F(EncodeTest, PaintsThePillBeforeScaling) {
  islandResetForTest();
  RgbaImage img = noise(100, 200);
  for (size_t i = 0; i < img.pix.size(); i += 4) img.pix[i] = img.pix[i + 1] = img.pix[i + 2] = 255;
  for (int y = 5; y < 10; ++y)
    for (int x = 35; x < 65; ++x) img.at(x, y)[0] = img.at(x, y)[1] = img.at(x, y)[2] = 0;
  const Frame in = frameOf(img, 100);
  RgbaImage want = *decodeJpeg(*in);
  ASSERT_TRUE(findIsland(want));
  paintPill(want, *findIsland(want));
  const Frame out = encodeFrame(in, {6, 50, 70});
  EXPECT_EQ(*out, *encodeJpeg(scaleBilinear(want, 50, 100), 70));
  EXPECT_TRUE(islandActive());
}

TEST_F(EncodeTest, LandscapeTurnsAfterScaling) {
  orientation.store(orientLandscape);
  const Frame in = frameOf(noise(300, 650));
  const RgbaImage decoded = *decodeJpeg(*in);
  const Frame high = encodeFrame(in, {30, 0, 0});
  EXPECT_EQ(*high, *encodeJpeg(uprightFrame(decoded), 85));
  const RgbaImage back = *decodeJpeg(*high);
  EXPECT_EQ(back.width, 650);
  EXPECT_EQ(back.height, 300);

  const Frame small = encodeFrame(in, {6, 200, 65});
  EXPECT_EQ(*small, *encodeJpeg(uprightFrame(scaleBilinear(decoded, 200, 433)), 65));
}

// A phone-like frame: noise below a white top with a black island block at the top centre
// (without it, the top is all white).
RgbaImage phoneFrame(int w, int h, bool islandDrawn = true) {
  RgbaImage img = noise(w, h, 11);
  for (int y = 0; y < h / 10; ++y)
    for (int x = 0; x < w; ++x) {
      const bool block = islandDrawn && y >= h / 100 + 1 && y < h * 4 / 100 && x >= w * 35 / 100 &&
                         x < w * 65 / 100;
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = block ? 0 : 255;
    }
  return img;
}

// At "high" with the island known, a frame that shows it already black goes out as it came;
// in one that does not, only the blocks under the pill are encoded again: outside their MCUs
// (and the one pixel beside them that smooth upsampling blends with their colour) every pixel
// decodes as the captured frame's did; the pill is black and its band looks as the whole frame
// decoded, painted and encoded again at 85 does.
TEST_F(EncodeTest, ThePillReencodesOnlyTheBlocksItCovers) {
  struct Case {
    int w, h, quality;
  } cases[] = {
      {1179, 2556, 85}, {300, 650, 85}, {301, 651, 85}, {400, 860, 95}};  // lenstrap sends 85
  for (const Case& c : cases) {
    islandResetForTest();
    RgbaImage learn = phoneFrame(c.w, c.h);
    applyIsland(learn);
    ASSERT_TRUE(islandActive());
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    const Frame drawn = frameOf(phoneFrame(c.w, c.h), c.quality);
    EXPECT_EQ(encodeFrame(drawn, {30, 0, 0}).get(), drawn.get()) << what;
    const Frame in = frameOf(phoneFrame(c.w, c.h, false), c.quality);
    const Frame out = encodeFrame(in, {30, 0, 0});
    ASSERT_NE(out.get(), in.get()) << what;
    const RgbaImage before = *decodeJpeg(*in), after = *decodeJpeg(*out);
    ASSERT_EQ(after.width, c.w);
    ASSERT_EQ(after.height, c.h);
    RgbaImage today = before;
    applyIsland(today);
    const RgbaImage wanted = *decodeJpeg(*encodeJpeg(today, 85));
    const IslandRect pill = *findIsland(today);
    // The MCUs of 16 × 16 pixels (4:2:0) the pill touches, and one pixel around them.
    const int bx0 = pill.left / 16 * 16 - 1, by0 = pill.top / 16 * 16 - 1;
    const int bx1 = (pill.right + 15) / 16 * 16 + 1, by1 = (pill.bottom + 15) / 16 * 16 + 1;
    int changed = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if ((y < by0 || y >= by1 || x < bx0 || x >= bx1) &&
            std::memcmp(before.at(x, y), after.at(x, y), 4) != 0)
          ++changed;
    EXPECT_EQ(changed, 0) << what;
    for (int y = pill.top + 2; y < pill.bottom - 2; ++y)
      EXPECT_TRUE(isBlack(after.at((pill.left + pill.right) / 2, y))) << what << " row " << y;
    EXPECT_GE(psnr(wanted, after, std::max(bx0, 0), std::max(by0, 0), std::min(bx1, c.w), by1), 40)
        << what;
  }
}

// Scaled frames are decoded a band of rows at a time. While the island is searched, or the frame
// is turned, the bytes are those of decoding the frame whole, applying the island to it, scaling
// and turning it; an upright frame whose island is known or given up is scaled in YCbCr, and its
// picture is that one's within `minDb`: 40 dB on a phone's proportions, less on squat frames whose
// photo and text are a few rows high. A frame scaled so far down that each output row of MCUs
// spans more than six source rows of MCUs keeps the RGBA road: the same bytes (99 dB).
TEST_F(EncodeTest, ScaledFramesHaveTheWholeFramesBytes) {
  enum State { searching, known, givenUp };
  struct Case {
    int w, h, maxW, quality;
    double minDb;
  } cases[] = {
      {300, 650, 200, 65, 40},  {300, 650, 299, 45, 40},  {300, 650, 7, 80, 99},
      {1179, 500, 600, 65, 40}, {1179, 500, 400, 45, 38}, {64, 300, 37, 0, 40},
      {400, 48, 100, 70, 32},
  };
  for (const Case& c : cases)
    for (State state : {searching, known, givenUp})
      for (int32_t orient : {orientPortrait, orientLandscape}) {
        auto setState = [&] {
          islandResetForTest();
          if (state == known) {  // learnt on a frame of another size
            RgbaImage other = phoneFrame(200, 450);
            applyIsland(other);
            ASSERT_TRUE(islandActive());
          }
          if (state == givenUp) giveUpIsland();
        };
        const Frame in = frameOf(screenFrame(c.w, c.h), 95);
        const auto [ow, oh] = outputSize(c.w, c.h, c.maxW);
        orientation.store(orient);
        setState();
        RgbaImage whole = *decodeJpeg(*in);
        applyIsland(whole);
        const int checked = [] {
          std::lock_guard lock(island.mu);
          return island.checked;
        }();
        const std::string want =
            *encodeJpeg(uprightFrame(scaleBilinear(whole, ow, oh)), c.quality ? c.quality : 85);

        setState();
        const Frame out = encodeFrame(in, {6, c.maxW, c.quality});
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " maxW " +
                                 std::to_string(c.maxW) + " state " + std::to_string(state) +
                                 " orientation " + std::to_string(orient);
        if (orient == orientPortrait && state != searching) {
          EXPECT_EQ(headerOf(*out), headerOf(want)) << what;
          EXPECT_GE(psnr(*out, want), c.minDb) << what;
        } else {
          EXPECT_EQ(*out, want) << what;
        }
        std::lock_guard lock(island.mu);
        EXPECT_EQ(island.checked, checked) << what;
      }
}

// Only baseline 4:2:0 YCbCr frames are scaled in YCbCr; any other sampling, greyscale and
// progressive files keep the RGBA road, byte for byte.
TEST_F(EncodeTest, OtherSamplingsKeepTheRgbaRoad) {
  const RgbaImage img = screenFrame(300, 650);
  struct Case {
    int samp, flags;
  } cases[] = {{TJSAMP_444, 0},
               {TJSAMP_422, 0},
               {TJSAMP_440, 0},
               {TJSAMP_GRAY, 0},
               {TJSAMP_420, TJFLAG_PROGRESSIVE}};
  for (const Case& c : cases) {
    const Frame in = std::make_shared<const std::string>(tjEncode(img, c.samp, c.flags, 90));
    ASSERT_FALSE(in->empty());
    const std::string want = *encodeJpeg(scaleBilinear(*decodeJpeg(*in), 200, 433), 65);
    EXPECT_EQ(*encodeFrame(in, {6, 200, 65}), want)
        << "sampling " << c.samp << " flags " << c.flags;
  }
}

// The pill painted into the planes: black within it, and within its rectangle (edges included,
// on a status area in colour) the picture is the one painted in RGB, scaled and encoded, to
// within 35 dB and 32 levels at any one pixel (44 dB and 15 levels at "balanced", 37 dB and 25
// levels at "saver", where the rounded ends' partly covered chroma samples differ most).
TEST_F(EncodeTest, ThePillInYccLooksAsPaintedInRgb) {
  islandResetForTest();
  RgbaImage learn = screenFrame(1179, 2556);
  applyIsland(learn);
  ASSERT_TRUE(islandActive());
  RgbaImage orange = screenFrame(1179, 2556, false);  // a status area in colour, so that the
  for (int y = 0; y < 2556 / 10; ++y)                 // pill's edges mix chroma with black
    for (int x = 0; x < 1179; ++x) {
      orange.at(x, y)[0] = 250;
      orange.at(x, y)[1] = 150;
      orange.at(x, y)[2] = 40;
    }
  const Frame in = frameOf(orange, 85);
  RgbaImage painted = *decodeJpeg(*in);
  applyIsland(painted);
  const IslandRect pill = *findIsland(painted);
  for (const auto& [maxW, quality] : {std::pair{600, 65}, std::pair{400, 45}}) {
    const auto [ow, oh] = outputSize(1179, 2556, maxW);
    const RgbaImage today = *decodeJpeg(*encodeJpeg(scaleBilinear(painted, ow, oh), quality));
    const RgbaImage ours = *decodeJpeg(*encodeFrame(in, {6, maxW, quality}));
    const int x0 = pill.left * ow / 1179, x1 = (pill.right * ow + 1178) / 1179;
    const int y0 = pill.top * oh / 2556, y1 = (pill.bottom * oh + 2555) / 2556;
    int worst = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(today.at(x, y)[c] - ours.at(x, y)[c]));
    EXPECT_LE(worst, 32) << maxW;
    EXPECT_GE(psnr(today, ours, x0, y0, x1, y1), 35) << maxW;
    for (int x = (x0 + x1) / 2 - 5; x < (x0 + x1) / 2 + 5; ++x)
      EXPECT_TRUE(isBlack(ours.at(x, (y0 + y1) / 2))) << maxW << " column " << x;
  }
}

// A frame that breaks off after its top rows decoded is no frame to learn the island from.
TEST_F(EncodeTest, ABrokenFrameIsNotSearched) {
  islandResetForTest();
  const std::string good = *frameOf(phoneFrame(300, 650), 95);
  for (const std::string& bytes :
       {good.substr(0, good.size() * 3 / 4), good.substr(0, good.size() - 2)}) {
    const auto f = std::make_shared<const std::string>(bytes);
    ASSERT_FALSE(decodeJpeg(bytes));
    EXPECT_EQ(encodeFrame(f, {6, 200, 65}).get(), f.get());
    std::lock_guard lock(island.mu);
    EXPECT_EQ(island.checked, 0);
    EXPECT_FALSE(island.known);
  }
}

// TurboJPEG takes some settings from the environment; the banded encoder then stands aside, so
// that a frame's bytes do not depend on which road it took.
TEST_F(EncodeTest, TurboJpegEnvironmentStillDecidesTheBytes) {
  const Frame in = frameOf(phoneFrame(300, 650), 95);
  const std::string plain = *encodeFrame(in, {6, 200, 65});
  ASSERT_EQ(setenv("TJ_OPTIMIZE", "1", 1), 0);
  const std::string optimized = *encodeFrame(in, {6, 200, 65});
  const std::string want = *encodeJpeg(scaleBilinear(*decodeJpeg(*in), 200, 433), 65);
  unsetenv("TJ_OPTIMIZE");
  EXPECT_EQ(optimized, want);
  EXPECT_NE(optimized, plain);  // the setting did change TurboJPEG's output
}

}  // namespace

}  // namespace vistrel
