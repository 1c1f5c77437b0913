#include "vistrel/access/terminal_qr.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vistrel {

namespace {

// The modules a drawing shows, row by row, read back from its half blocks.
std::vector<std::vector<bool>> modulesOf(const std::string& drawn) {
  std::vector<std::vector<bool>> rows;
  std::istringstream lines(drawn);
  for (std::string line; std::getline(lines, line);) {
    const std::string head = "\x1b[30;47m", tail = "\x1b[0m";
    EXPECT_TRUE(line.starts_with(head) && line.ends_with(tail)) << line;
    std::string cells = line.substr(head.size(), line.size() - head.size() - tail.size());
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < cells.size();) {
      const bool space = cells[i] == ' ';
      const std::string c = cells.substr(i, space ? 1 : 3);
      i += c.size();
      EXPECT_TRUE(space || c == "█" || c == "▀" || c == "▄") << c;
      top.push_back(c == "█" || c == "▀");
      bottom.push_back(c == "█" || c == "▄");
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

TEST(TerminalQr, DrawsEveryModuleInsideTheQuietZone) {
  const std::string text = "http://192.168.100.200:8100/?token=Zq3-x_9.k~Zq3-x_9.k~ab";
  auto code = encodeQr(text);
  ASSERT_TRUE(code) << code.error().message;
  // A version's side is 17 + 4 × version: odd, so the last line has a light bottom half.
  ASSERT_EQ(code->size % 4, 1);
  ASSERT_GE(code->size, 21);
  const auto rows = modulesOf(drawQr(*code));
  const int side = code->size + 2 * kQrQuietZone;
  ASSERT_EQ(static_cast<int>(rows.size()), side + 1);
  for (int y = 0; y <= side; ++y) {
    ASSERT_EQ(static_cast<int>(rows[y].size()), side) << y;
    for (int x = 0; x < side; ++x) {
      const int cx = x - kQrQuietZone, cy = y - kQrQuietZone;
      const bool inside = cx >= 0 && cy >= 0 && cx < code->size && cy < code->size;
      EXPECT_EQ(rows[y][x], inside && code->at(cx, cy)) << x << "," << y;
    }
  }
  // The finder pattern's corner: the code's top-left module is dark, as every QR code's is.
  EXPECT_TRUE(code->at(0, 0));
}

TEST(TerminalQr, LongerTextsTakeLargerVersionsUntilNoneHoldsThem) {
  auto shorter = encodeQr("http://localhost:8100/");
  auto longer = encodeQr(std::string(200, 'x'));
  ASSERT_TRUE(shorter && longer);
  EXPECT_LT(shorter->size, longer->size);
  EXPECT_FALSE(encodeQr(std::string(4000, 'x')));
}

}  // namespace

}  // namespace vistrel
