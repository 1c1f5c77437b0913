#include "vistrel/frames/top_rows_splice.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <string>

#include "base/jpeg_restarts.h"
#include "libjpeg_encode.h"
#include "test_images.h"
#include "vistrel/frames/jpeg.h"

namespace vistrel {
namespace {

PixelRect blacken(RgbaImage& top) {
  const PixelRect r{70, 21, 140, 52};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) top.at(x, y)[0] = top.at(x, y)[1] = top.at(x, y)[2] = 0;
  return r;
}

// With a marker after every row, only the top rows are read and written, and the file that
// comes out is byte for byte the one editTopRows makes of the whole, the markers kept.
TEST(SpliceTopRows, GivesTheFileTheWholeEditGives) {
  for (int height : {400, 61}) {
    const std::string in = libjpegEncode(noise(203, height, 3), 1, false);
    auto spliced = spliceTopRows(in, 60, true, blacken);
    ASSERT_TRUE(spliced) << spliced.error().message;
    ASSERT_TRUE(spliced->applies);
    ASSERT_TRUE(spliced->jpeg);
    auto whole = editTopRows(in, 60, true, blacken);
    ASSERT_TRUE(whole && *whole);
    EXPECT_EQ(*spliced->jpeg, **whole) << height;
    auto parts = base::splitAtRestarts(*spliced->jpeg);
    ASSERT_TRUE(parts);
    EXPECT_TRUE(parts->restartsEveryRow());
  }
}

// Files it cannot splice are left to the caller untouched: no marker after every row, or
// tables of their own that the rows written again would not share.
TEST(SpliceTopRows, LeavesOtherFilesToTheWholeEdit) {
  const RgbaImage img = noise(203, 400, 4);
  for (const auto& [restartRows, optimize] : {std::pair{0, false}, {2, false}, {1, true}}) {
    bool called = false;
    auto r =
        spliceTopRows(libjpegEncode(img, restartRows, optimize), 60, true, [&](RgbaImage& top) {
          called = true;
          return blacken(top);
        });
    ASSERT_TRUE(r) << restartRows;
    EXPECT_FALSE(r->applies) << restartRows << optimize;
    EXPECT_EQ(called, optimize) << restartRows;  // tables are compared once the rows are written
  }
  auto none =
      spliceTopRows(libjpegEncode(img, 1, false), 60, true, [](RgbaImage&) { return PixelRect{}; });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->applies);
  EXPECT_FALSE(none->jpeg);
}

}  // namespace
}  // namespace vistrel
