#include "vistrel/agent/frame_image.h"

#include <gtest/gtest.h>

#include "test_images.h"
#include "vistrel/frames/jpeg.h"

namespace vistrel {

TEST(FrameImage, KeepsAFrameThatFitsAndScalesOneThatDoesNot) {
  auto frame = encodeJpeg(noise(300, 600), 80);
  ASSERT_TRUE(frame);
  for (int maxSide : {0, 600, 1000}) {
    auto same = screenImage(*frame, maxSide);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->jpeg, *frame) << maxSide;
    EXPECT_EQ(same->width, 300);
    EXPECT_EQ(same->height, 600);
  }
  auto small = screenImage(*frame, 100);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 50);
  EXPECT_EQ(small->height, 100);
  EXPECT_EQ(jpegSize(small->jpeg).value(), (std::pair{50, 100}));
  EXPECT_FALSE(screenImage("not a jpeg", 100));
}

TEST(FrameImage, Base64IsTheStandardAlphabetWithPadding) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64(std::string("\xfb\xff\x00", 3)), "+/8A");
}

}  // namespace vistrel
