#include "base/jpeg_restarts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// The header of a 40 × 20 file in 4:2:0 (three components, MCUs of 16 × 16: three across, two
// down), with a restart marker after every `interval` MCUs and dummy tables.
std::string header(int interval) {
  std::string h = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46});  // SOI, APP0
  h += bytes({0xFF, 0xDB, 0x00, 0x04, 0x00, 0x07});                         // DQT
  h += bytes({0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x14, 0x00, 0x28, 0x03,   // SOF0
              0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
  h += bytes({0xFF, 0xC4, 0x00, 0x04, 0x00, 0x09});                    // DHT
  if (interval) h += bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, interval});  // DRI
  h += bytes({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
  return h;
}

// The two rows of coded data: the first holds a stuffed 0xFF, the second a fill byte before
// the end marker.
const std::string kRow0 = bytes({0x12, 0xFF, 0x00, 0x34});
const std::string kRow1 = bytes({0x56, 0x78});

std::string file(int interval) {
  return header(interval) + kRow0 + bytes({0xFF, 0xD0}) + kRow1 + bytes({0xFF, 0xFF, 0xD9});
}

TEST(JpegRestarts, CutsARowAtEveryMarkerAndJoinsThemAsTheyWere) {
  const std::string f = file(3);
  auto s = base::splitAtRestarts(f);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->width, 40);
  EXPECT_EQ(s->height, 20);
  EXPECT_EQ(s->mcuWidth, 16);
  EXPECT_EQ(s->mcuHeight, 16);
  EXPECT_EQ(s->head, header(3));
  EXPECT_EQ(s->segments, (std::vector<std::string_view>{kRow0, kRow1}));
  EXPECT_TRUE(s->restartsEveryRow());

  // Joined again without the fill byte; one row alone makes a file 16 rows high.
  const std::string joined = base::joinAtRestarts(s->head, s->heightAt, 20, s->segments);
  EXPECT_EQ(joined, header(3) + kRow0 + bytes({0xFF, 0xD0}) + kRow1 + bytes({0xFF, 0xD9}));
  const std::vector<std::string_view> first{s->segments[0]};
  auto top = base::splitAtRestarts(base::joinAtRestarts(s->head, s->heightAt, 16, first));
  ASSERT_TRUE(top);
  EXPECT_EQ(top->height, 16);
  EXPECT_TRUE(top->restartsEveryRow());
}

// A scan of one component codes its blocks one by one, whatever sampling the component
// declares: a greyscale 40 × 20 file with 2 × 2 sampling has MCUs of 8 × 8, five to a row.
TEST(JpegRestarts, OneComponentHasMcusOfOneBlockWhateverItsSampling) {
  std::string f = bytes({0xFF, 0xD8});
  f += bytes({0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x14, 0x00, 0x28, 0x01, 0x01, 0x22, 0x00});
  f += bytes({0xFF, 0xDD, 0x00, 0x04, 0x00, 0x05});
  f += bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
  f += kRow0 + bytes({0xFF, 0xD0}) + kRow1 + bytes({0xFF, 0xD1}) + kRow1 + bytes({0xFF, 0xD9});
  auto s = base::splitAtRestarts(f);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->mcuWidth, 8);
  EXPECT_EQ(s->mcuHeight, 8);
  EXPECT_EQ(s->segments.size(), 3u);
  EXPECT_TRUE(s->restartsEveryRow());
}

TEST(JpegRestarts, TellsFilesWithoutARestartAtEveryRow) {
  for (int interval : {0, 2, 6}) {
    auto s = base::splitAtRestarts(interval ? file(interval)
                                            : header(0) + kRow0 + kRow1 + bytes({0xFF, 0xD9}));
    ASSERT_TRUE(s) << interval;
    EXPECT_FALSE(s->restartsEveryRow()) << interval;
  }
}

TEST(JpegRestarts, RefusesWhatItCannotCut) {
  std::string progressive = file(3);
  progressive[progressive.find(bytes({0xFF, 0xC0})) + 1] = static_cast<char>(0xC2);
  std::string outOfOrder = file(3);
  outOfOrder[outOfOrder.find(bytes({0xFF, 0xD0})) + 1] = static_cast<char>(0xD3);
  const std::string f = file(3);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a JPEG", "GIF89a.."},
      {"progressive", progressive},
      {"a restart out of order", outOfOrder},
      {"no end marker", f.substr(0, f.size() - 2)},
      {"cut within the header", f.substr(0, 20)},
      {"no frame header before the scan",
       bytes({0xFF, 0xD8}) + f.substr(f.find(bytes({0xFF, 0xDA})))},
  };
  for (const auto& c : cases) EXPECT_FALSE(base::splitAtRestarts(c.bytes)) << c.what;
}

TEST(JpegRestarts, TablesAreTheQuantizationAndHuffmanSegmentsInOrder) {
  EXPECT_EQ(base::jpegTables(header(3)),
            bytes({0xFF, 0xDB, 0x00, 0x04, 0x00, 0x07, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0x09}));
  EXPECT_EQ(base::jpegTables(header(3)), base::jpegTables(header(0)));
}

}  // namespace
