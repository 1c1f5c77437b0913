#include "vistrel/frames/island.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vistrel {

namespace {

constexpr uint8_t white[4] = {255, 255, 255, 255};

RgbaImage filled(int w, int h, const uint8_t (&px)[4] = white) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w * h) * 4, 0)};
  for (size_t i = 0; i < img.pix.size(); ++i) img.pix[i] = px[i % 4];
  return img;
}

void fillRect(RgbaImage& img, IslandRect r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = 0;
    }
}

// The 100 × 200 frame with a black block in columns 35..64 of rows 5..9.
RgbaImage islandFrame(IslandRect r = {35, 5, 65, 10}, int w = 100, int h = 200) {
  RgbaImage img = filled(w, h);
  fillRect(img, r);
  return img;
}

bool painted(const RgbaImage& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}

// The pixels a pill in `r` covers, by the pill's geometry stated independently: the distance
// from the pixel centre to the bar's centre segment is at most the radius.
bool inPill(IslandRect r, int x, int y) {
  const double rad = (r.bottom - r.top) / 2.0, cy = r.top + rad;
  const double px = x + 0.5, py = y + 0.5;
  const double sx = std::clamp(px, r.left + rad, r.right - rad);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom &&
         std::hypot(px - sx, py - cy) <= rad;
}

void expectPill(const RgbaImage& img, IslandRect r) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      ASSERT_EQ(painted(img, x, y), inPill(r, x, y)) << "pixel " << x << "," << y;
}

struct IslandTest : testing::Test {
  void SetUp() override { islandResetForTest(); }
  void TearDown() override { islandResetForTest(); }
};

TEST(IsBlack, ThresholdIs14OnEachColour) {
  const uint8_t dark[4] = {13, 13, 13, 0}, r14[4] = {14, 13, 13, 255}, g14[4] = {13, 14, 13, 255},
                b14[4] = {13, 13, 14, 255};
  EXPECT_TRUE(isBlack(dark));
  EXPECT_FALSE(isBlack(r14));
  EXPECT_FALSE(isBlack(g14));
  EXPECT_FALSE(isBlack(b14));
}

TEST(FindIsland, FindsTheBlockAtTheTopCentre) {
  auto r = findIsland(islandFrame());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (IslandRect{35, 5, 65, 10}));
}

TEST(FindIsland, TakesTheWidestRowOfAnUnevenIsland) {
  RgbaImage img = islandFrame({40, 5, 60, 10});
  fillRect(img, {36, 7, 63, 8});
  auto r = findIsland(img);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (IslandRect{36, 5, 63, 10}));
}

TEST(FindIsland, RejectsWhatIsNoIsland) {
  struct Case {
    const char* name;
    IslandRect block;
    bool found;
  } cases[] = {
      {"starts in row 0", {35, 0, 65, 10}, false},
      {"reaches the scan limit (row 16)", {35, 5, 65, 16}, false},
      {"ends on the last row scanned", {35, 5, 65, 15}, true},
      {"narrowest width (20)", {40, 5, 60, 10}, true},
      {"narrower than 20%", {41, 5, 60, 10}, false},
      {"widest width (45)", {28, 5, 73, 10}, true},
      {"wider than 45%", {28, 5, 74, 10}, false},
      {"lowest height (3)", {35, 5, 65, 8}, true},
      {"lower than 1.5%", {35, 5, 65, 7}, false},
      {"highest height (12)", {35, 2, 65, 14}, true},
      {"higher than 6%", {35, 2, 65, 15}, false},
      {"centre 2 off the middle", {37, 5, 67, 10}, true},
      {"centre 3 off the middle", {38, 5, 68, 10}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(findIsland(islandFrame(c.block)).has_value(), c.found) << c.name;
  EXPECT_FALSE(findIsland(filled(100, 200)));
  EXPECT_FALSE(findIsland(islandFrame({35, 5, 65, 10}, 200, 200))) << "square frame";
}

TEST(FindIsland, RunMayReachTheFrameEdges) {
  // A dark row across the whole width walks to both edges without reading past them.
  EXPECT_FALSE(findIsland(islandFrame({0, 5, 10, 10}, 10, 200)));  // 100% wide
}

TEST(PaintPill, PaintsAPillOfHalfTheHeight) {
  RgbaImage img = filled(100, 200);
  paintPill(img, {35, 5, 65, 10});
  expectPill(img, {35, 5, 65, 10});
  EXPECT_TRUE(painted(img, 35, 7));   // the left cap's widest row reaches the edge
  EXPECT_FALSE(painted(img, 35, 5));  // a corner stays
  EXPECT_TRUE(painted(img, 50, 5));
}

TEST(PaintPill, ClipsToTheImageAndIgnoresEmptyRectangles) {
  RgbaImage img = filled(20, 10);
  paintPill(img, {-5, -2, 30, 4});
  expectPill(img, {0, 0, 20, 4});
  RgbaImage untouched = filled(20, 10);
  RgbaImage flat = untouched;
  paintPill(flat, {5, 3, 15, 3});
  paintPill(flat, {5, 20, 15, 30});
  EXPECT_EQ(flat.pix, untouched.pix);
}

TEST_F(IslandTest, LearnsThePlaceAndPaintsIt) {
  EXPECT_TRUE(islandActive());
  RgbaImage img = islandFrame();
  applyIsland(img);
  {
    std::lock_guard lock(island.mu);
    EXPECT_TRUE(island.known);
    EXPECT_EQ(island.checked, 1);
    EXPECT_DOUBLE_EQ(island.x0, 0.35);
    EXPECT_DOUBLE_EQ(island.y0, 0.025);
    EXPECT_DOUBLE_EQ(island.x1, 0.65);
    EXPECT_DOUBLE_EQ(island.y1, 0.05);
  }
  RgbaImage want = filled(100, 200);
  paintPill(want, {35, 5, 65, 10});
  fillRect(want, {35, 5, 65, 10});  // the block itself was black already
  EXPECT_EQ(img.pix, want.pix);

  // Later frames are not searched, whatever they show, and get the pill.
  RgbaImage later = filled(100, 200);
  applyIsland(later);
  expectPill(later, {35, 5, 65, 10});
  std::lock_guard lock(island.mu);
  EXPECT_EQ(island.checked, 1);
}

TEST_F(IslandTest, RepaintsAtTheSameFractionsOfAnotherSize) {
  RgbaImage learn = islandFrame();
  applyIsland(learn);
  // 0.35 × 57 + 0.5 = 20.45 → 20; 0.65 × 57 + 0.5 = 37.55 → 37;
  // 0.025 × 130 + 0.5 = 3.75 → 3; 0.05 × 130 + 0.5 = 7.
  RgbaImage other = filled(57, 130);
  applyIsland(other);
  expectPill(other, {20, 3, 37, 7});
}

TEST_F(IslandTest, GivesUpAfter240Frames) {
  for (int i = 0; i < islandLearnFrames - 1; ++i) {
    RgbaImage plain = i % 2 ? filled(100, 200) : filled(200, 100);  // landscape frames count too
    applyIsland(plain);
  }
  EXPECT_TRUE(islandActive());
  RgbaImage last = filled(100, 200);
  applyIsland(last);
  EXPECT_FALSE(islandActive());

  // No further search: even a perfect island is neither learned nor painted.
  RgbaImage img = islandFrame();
  const RgbaImage before = img;
  applyIsland(img);
  EXPECT_EQ(img.pix, before.pix);
  EXPECT_FALSE(islandActive());
  std::lock_guard lock(island.mu);
  EXPECT_EQ(island.checked, islandLearnFrames);
  EXPECT_FALSE(island.known);
}

TEST_F(IslandTest, FoundOnTheLastSearchedFrame) {
  for (int i = 0; i < islandLearnFrames - 1; ++i) {
    RgbaImage plain = filled(100, 200);
    applyIsland(plain);
  }
  RgbaImage img = islandFrame();
  applyIsland(img);
  EXPECT_TRUE(islandActive());
}

// What applyIsland does to a whole frame, applyIslandTop does to its top islandRows rows alone,
// in the pixels and in the search's state, while searching and once the place is known (also
// when learnt on a frame of another size).
TEST_F(IslandTest, TopRowsAloneSeeWhatTheWholeFrameSees) {
  struct Case {
    IslandRect block;
    int w, h;
  } cases[] = {
      {{35, 5, 65, 10}, 100, 200}, {{390, 40, 790, 143}, 1179, 2556}, {{30, 8, 60, 15}, 90, 190},
      {{3, 1, 7, 2}, 10, 30},      {{35, 5, 65, 10}, 100, 90},
  };
  for (const Case& c : cases)
    for (bool learnFirst : {false, true}) {
      islandResetForTest();
      if (learnFirst) {  // known from a frame of another size
        RgbaImage other = islandFrame({38, 6, 62, 14});
        applyIsland(other);
      }
      RgbaImage whole = islandFrame(c.block, c.w, c.h);
      const int rows = islandRows(c.w, c.h);
      ASSERT_LE(rows, c.h);
      RgbaImage top{c.w, rows, Pixels(whole.pix.begin(), whole.pix.begin() + c.w * rows * 4)};

      applyIsland(whole);
      islandState after;
      {
        std::lock_guard lock(island.mu);
        after.known = island.known, after.checked = island.checked;
        after.x0 = island.x0, after.y0 = island.y0, after.x1 = island.x1, after.y1 = island.y1;
      }
      islandResetForTest();
      if (learnFirst) {
        RgbaImage other = islandFrame({38, 6, 62, 14});
        applyIsland(other);
      }
      applyIslandTop(top, c.h);
      const std::string what =
          std::to_string(c.w) + "x" + std::to_string(c.h) + (learnFirst ? " known" : " searching");
      EXPECT_TRUE(std::equal(top.pix.begin(), top.pix.end(), whole.pix.begin())) << what;
      // Below the top rows the whole frame is untouched.
      const RgbaImage fresh = islandFrame(c.block, c.w, c.h);
      EXPECT_TRUE(std::equal(whole.pix.begin() + c.w * rows * 4, whole.pix.end(),
                             fresh.pix.begin() + c.w * rows * 4))
          << what;
      std::lock_guard lock(island.mu);
      EXPECT_EQ(island.known, after.known) << what;
      EXPECT_EQ(island.checked, after.checked) << what;
      EXPECT_EQ(island.y1, after.y1) << what;
      EXPECT_EQ(island.x1, after.x1) << what;
    }
}

TEST_F(IslandTest, RowsFollowTheState) {
  EXPECT_EQ(islandRows(100, 200), 18);  // searching: the top 8% and two rows
  EXPECT_EQ(islandRows(100, 20), 3);
  {
    std::lock_guard lock(island.mu);
    island.checked = islandLearnFrames;
  }
  EXPECT_EQ(islandRows(100, 200), 0);  // given up: nothing is read or painted
  islandResetForTest();
  RgbaImage img = islandFrame();
  applyIsland(img);
  EXPECT_EQ(islandRows(100, 200), 10);  // known: down to the pill's bottom
  EXPECT_EQ(islandRows(100, 400), 20);
}

}  // namespace

}  // namespace vistrel
