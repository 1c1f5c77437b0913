#include "devsim/screen.h"

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include "devsim/jpeg.h"

namespace devsim {
namespace {

// An RGB image decoded from JPEG, as a viewer of the screenshots sees it.
struct Decoded {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  bool dark(int x, int y) const {
    const unsigned char* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
    return p[0] < 14 && p[1] < 14 && p[2] < 14;
  }
};

Decoded shoot(int orientation) {
  Scene s;
  s.state.orientation = orientation;
  s.clock = "12:34:56";
  // A tap on the island and a swipe across it must not break it up.
  s.touches = {{"tap", 196, 40, 0, 0, false}, {"swipe", 20, 30, 370, 30, false}};
  auto jpeg = JpegEncoder().encode(renderScreen(s), 90);
  EXPECT_TRUE(jpeg.has_value());
  Decoded d;
  tjhandle h = tjInitDecompress();
  int sub = 0, cs = 0;
  auto* bytes = reinterpret_cast<const unsigned char*>(jpeg->data());
  tjDecompressHeader3(h, bytes, jpeg->size(), &d.w, &d.h, &sub, &cs);
  d.px.resize(static_cast<std::size_t>(d.w) * d.h * 3);
  EXPECT_EQ(tjDecompress2(h, bytes, jpeg->size(), d.px.data(), d.w, 0, d.h, TJPF_RGB, 0), 0);
  tjDestroy(h);
  return d;
}

// The island as a viewer finds it: a dark run down the centre column within the top 8%, not
// starting in the first row, its widest dark row spanning left..right.
TEST(Screen, PortraitHasAnIslandAViewerAccepts) {
  Decoded d = shoot(kPortrait);
  ASSERT_EQ(d.w, 1179);
  ASSERT_EQ(d.h, 2556);
  int mid = d.w / 2, limit = d.h * 8 / 100, top = -1, bottom = -1, left = d.w, right = 0;
  for (int y = 0; y < limit; ++y) {
    if (!d.dark(mid, y)) {
      if (top >= 0) {
        bottom = y;
        break;
      }
      continue;
    }
    if (top < 0) top = y;
    int l = mid, r = mid;
    while (l > 0 && d.dark(l - 1, y)) --l;
    while (r < d.w - 1 && d.dark(r + 1, y)) ++r;
    left = std::min(left, l);
    right = std::max(right, r + 1);
  }
  EXPECT_GT(top, 0);
  ASSERT_GE(bottom, 0) << "the dark run reaches the scan limit";
  EXPECT_GE(right - left, d.w * 20 / 100);
  EXPECT_LE(right - left, d.w * 45 / 100);
  EXPECT_GE(bottom - top, d.h * 15 / 1000);
  EXPECT_LE(bottom - top, d.h * 6 / 100);
  EXPECT_LE(std::abs((left + right) / 2 - mid), d.w * 2 / 100);
}

TEST(Screen, LandscapeStaysPortraitShapedTurnedAndWithoutIsland) {
  Decoded d = shoot(kLandscape);
  ASSERT_EQ(d.w, 1179);
  ASSERT_EQ(d.h, 2556);
  for (int y = 0; y < d.h * 8 / 100; ++y) EXPECT_FALSE(d.dark(d.w / 2, y)) << "row " << y;
  // Turned counter-clockwise, the landscape status bar runs down the left edge, so a viewer's
  // clockwise turn puts it on top.
  const unsigned char* p = &d.px[(static_cast<std::size_t>(d.h / 2) * d.w + 10) * 3];
  EXPECT_GT(p[0] + p[1] + p[2], 3 * 200);
}

TEST(Screen, DrawingIsAPureFunctionOfTheScene) {
  Scene s;
  s.clock = "01:02:03";
  Canvas a = renderScreen(s), b = renderScreen(s);
  EXPECT_TRUE(std::equal(a.data(), a.data() + 1179 * 2556 * 3, b.data()));
  s.state.text = "x";
  Canvas c = renderScreen(s);
  EXPECT_FALSE(std::equal(a.data(), a.data() + 1179 * 2556 * 3, c.data()));
}

// What the controls leave on the screen: the dark appearance darkens the wallpaper, and the last
// key, the URL opened and the pasteboard's text each draw a line of their own below the
// buttons' count, where the light screen has wallpaper only.
TEST(Screen, ShowsTheAppearanceAndTheControlsLines) {
  Scene s;
  s.clock = "01:02:03";
  Canvas light = renderScreen(s);
  s.state.appearance = "dark";
  Canvas dark = renderScreen(s);
  auto brightness = [](const Canvas& c, int x, int y) {
    const std::uint8_t* p = c.pixel(x, y);
    return p[0] + p[1] + p[2];
  };
  EXPECT_LT(brightness(dark, 5, 1500), brightness(light, 5, 1500) / 2);
  EXPECT_LT(brightness(dark, 5, 5), brightness(light, 5, 5) / 2);  // the status bar too

  // Rows between the buttons' count and the dock that hold white text.
  auto textRows = [](const Canvas& c) {
    int rows = 0;
    for (int y = 1985; y < 2195; ++y)
      for (int x = 0; x < c.width(); ++x)
        if (c.pixel(x, y)[0] == 255 && c.pixel(x, y)[1] == 255 && c.pixel(x, y)[2] == 255) {
          ++rows;
          break;
        }
    return rows;
  };
  s.state.appearance = "light";
  EXPECT_EQ(textRows(light), 0);
  s.state.lastKey = "Return";
  int oneLine = textRows(renderScreen(s));
  EXPECT_GT(oneLine, 0);
  s.state.lastUrl = "https://example.com/";
  s.state.pasteboard = "a\nb";
  EXPECT_GE(textRows(renderScreen(s)), 3 * oneLine);
}

}  // namespace
}  // namespace devsim
