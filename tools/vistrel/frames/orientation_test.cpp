#include "vistrel/frames/orientation.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

struct OrientationTest : testing::Test {
  void TearDown() override { orientation.store(orientPortrait); }
};

// A w × h image whose pixel i (in reading order) is the letter 'a' + i in all four bytes.
RgbaImage letters(int w, int h) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w * h) * 4, 0)};
  for (int i = 0; i < w * h; ++i)
    for (int c = 0; c < 4; ++c)
      img.pix[static_cast<size_t>(i) * 4 + c] = static_cast<uint8_t>('a' + i);
  return img;
}

std::string rows(const RgbaImage& img) {
  std::string s;
  for (int y = 0; y < img.height; ++y) {
    if (y) s += ' ';
    for (int x = 0; x < img.width; ++x) s += static_cast<char>(img.at(x, y)[0]);
  }
  return s;
}

TEST_F(OrientationTest, PortraitLeavesPointsAndFramesAlone) {
  EXPECT_FALSE(landscape());
  EXPECT_EQ(toDevice(0.25, 0.75), std::make_pair(0.25, 0.75));
  EXPECT_EQ(toPicture(0.25, 0.75), std::make_pair(0.25, 0.75));
  RgbaImage img = letters(2, 3);
  const uint8_t* data = img.pix.data();
  RgbaImage out = uprightFrame(std::move(img));
  EXPECT_EQ(out.pix.data(), data);  // moved through, not copied
  EXPECT_EQ(rows(out), "ab cd ef");
}

TEST_F(OrientationTest, LandscapeMapsPointsBackToPortrait) {
  orientation.store(orientLandscape);
  EXPECT_TRUE(landscape());
  EXPECT_EQ(toDevice(0.25, 0.75), std::make_pair(0.75, 0.75));
  EXPECT_EQ(toDevice(0, 0), std::make_pair(0.0, 1.0));
  EXPECT_EQ(toDevice(1, 0), std::make_pair(0.0, 0.0));
  // And back: every corner and an inner point come home.
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}, {0.25, 0.75}}) {
    auto [dx, dy] = toDevice(x, y);
    EXPECT_EQ(toPicture(dx, dy), std::make_pair(x, y));
  }
}

TEST_F(OrientationTest, LandscapeTurnsPortraitAndSquareFramesClockwise) {
  orientation.store(orientLandscape);
  struct Case {
    int w, h;
    const char* want;
  } cases[] = {
      {2, 3, "eca fdb"},
      {2, 2, "ca db"},
      {1, 3, "cba"},
      {3, 4, "jgda kheb lifc"},
  };
  for (const Case& c : cases) {
    RgbaImage out = uprightFrame(letters(c.w, c.h));
    EXPECT_EQ(out.width, c.h);
    EXPECT_EQ(out.height, c.w);
    EXPECT_EQ(rows(out), c.want) << c.w << "x" << c.h;
  }
}

TEST_F(OrientationTest, LandscapeLeavesLandscapeShapedFrames) {
  orientation.store(orientLandscape);
  RgbaImage out = uprightFrame(letters(3, 2));
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(rows(out), "abc def");
}

}  // namespace

}  // namespace vistrel
