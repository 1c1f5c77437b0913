#include "encode.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "island.h"
#include "jpeg.h"
#include "orientation.h"
#include "scale.h"

namespace {

Frame frameOf(const RgbaImage& img, int quality = 90) {
  return std::make_shared<const std::string>(*encodeJpeg(img, quality));
}

void giveUpIsland() {
  islandResetForTest();
  std::lock_guard lock(island.mu);
  island.checked = islandLearnFrames;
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

TEST_F(EncodeTest, NotAJpegComesBackUnchanged) {
  const std::string good = *frameOf(noise(30, 60));
  for (const std::string& bytes : {std::string("plainly not a jpeg"), std::string(),
                                   good.substr(0, good.size() / 2)}) {
    const auto f = std::make_shared<const std::string>(bytes);
    for (streamCfg cfg : {streamCfg{6, 600, 65}, streamCfg{3, 10, 0}, streamCfg{30, 0, 85}})
      EXPECT_EQ(encodeFrame(f, cfg).get(), f.get()) << bytes.size() << " bytes";
  }
}

TEST_F(EncodeTest, ScalesAndEncodesAtTheQuality) {
  const Frame in = frameOf(noise(300, 650));
  const RgbaImage decoded = *decodeJpeg(*in);
  struct Case {
    streamCfg cfg;
    int ow, oh, quality;
  } cases[] = {
      {{6, 200, 65}, 200, 433, 65},
      {{6, 100, 65}, 100, 216, 65},  // 216.67: the height rounds down, not to the nearest row
      {{6, 300, 45}, 300, 650, 45},  // at the width: not scaled, still re-encoded
      {{6, 900, 45}, 300, 650, 45},
      {{6, 200, 0}, 200, 433, 85},   // no quality chosen
      {{6, 0, 100}, 300, 650, 100},
      {{6, 200, 101}, 200, 433, 85},
      {{6, 200, -3}, 200, 433, 85},
  };
  for (const Case& c : cases) {
    const Frame out = encodeFrame(in, c.cfg);
    RgbaImage want = c.ow == 300 ? decoded : scaleBilinear(decoded, c.ow, c.oh);
    EXPECT_EQ(decodeJpeg(*out)->height, c.oh) << "maxW " << c.cfg.maxW;
    EXPECT_EQ(*out, *encodeJpeg(want, c.quality))
        << "maxW " << c.cfg.maxW << " quality " << c.cfg.quality;
  }
}

TEST_F(EncodeTest, SearchingIslandForcesADecodeAtFullSize) {
  islandResetForTest();
  RgbaImage img = noise(100, 200);
  for (size_t i = 0; i < img.pix.size(); i += 4) img.pix[i] = img.pix[i + 1] = img.pix[i + 2] = 255;
  const Frame in = frameOf(img, 100);
  const Frame out = encodeFrame(in, {30, 0, 0});
  EXPECT_NE(out.get(), in.get());
  EXPECT_EQ(*out, *encodeJpeg(*decodeJpeg(*in), 85));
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

// A phone-like frame: noise below a white top with a black island block at the top centre.
RgbaImage phoneFrame(int w, int h) {
  RgbaImage img = noise(w, h, 11);
  for (int y = 0; y < h / 10; ++y)
    for (int x = 0; x < w; ++x) {
      const bool block = y >= h / 100 + 1 && y < h * 4 / 100 && x >= w * 35 / 100 && x < w * 65 / 100;
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = block ? 0 : 255;
    }
  return img;
}

// Scaled frames are decoded a band of rows at a time; the bytes are those of decoding the frame
// whole, applying the island to it and scaling it, whatever the island's state, the ratio and
// the orientation.
TEST_F(EncodeTest, ScaledFramesHaveTheWholeFramesBytes) {
  enum State { searching, known, givenUp };
  struct Case {
    int w, h, maxW, quality;
  } cases[] = {
      {300, 650, 200, 65}, {300, 650, 299, 45}, {300, 650, 7, 80}, {1179, 500, 600, 65},
      {1179, 500, 400, 45}, {64, 300, 37, 0},   {400, 48, 100, 70},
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
        const Frame in = frameOf(phoneFrame(c.w, c.h), 95);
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
        EXPECT_EQ(*out, want) << what;
        std::lock_guard lock(island.mu);
        EXPECT_EQ(island.checked, checked) << what;
      }
}

// A frame that breaks off after its top rows decoded is no frame to learn the island from.
TEST_F(EncodeTest, ABrokenFrameIsNotSearched) {
  islandResetForTest();
  const std::string good = *frameOf(phoneFrame(300, 650), 95);
  for (const std::string& bytes : {good.substr(0, good.size() * 3 / 4), good.substr(0, good.size() - 2)}) {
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

TEST(ToRGBA, KeepsTheDecodedImage) {
  RgbaImage img = noise(3, 2);
  const uint8_t* data = img.pix.data();
  EXPECT_EQ(toRGBA(std::move(img)).pix.data(), data);
}

}  // namespace
