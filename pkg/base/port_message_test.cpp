#include "base/port_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace base {

namespace {

uint32_t wordAt(const OrientationMessage& m, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, m.data() + offset, sizeof v);
  return v;
}

void putWord(std::vector<std::uint8_t>& m, std::size_t offset, uint32_t v) {
  std::memcpy(m.data() + offset, &v, sizeof v);
}

// The words a correct message carries, by offset; every other byte must be 0.
void expectMessage(const OrientationMessage& m, uint32_t port, int32_t o) {
  const std::vector<std::pair<std::size_t, uint32_t>> words = {{0, 0x13},
                                                               {4, 108},
                                                               {8, port},
                                                               {20, 123},
                                                               {24, 0x00020032},
                                                               {72, 4},
                                                               {76, static_cast<uint32_t>(o)}};
  OrientationMessage rest = m;
  for (auto [offset, value] : words) {
    EXPECT_EQ(wordAt(m, offset), value) << "word at offset " << offset;
    std::memset(rest.data() + offset, 0, 4);
  }
  EXPECT_EQ(rest, OrientationMessage{}) << "bytes outside the listed words must be 0";
}

TEST(OrientationMessage, CarriesHeaderBodyAndCode) {
  expectMessage(orientationMessage(0xA1B2C3D4, 4), 0xA1B2C3D4, 4);
  expectMessage(orientationMessage(7, 1), 7, 1);
  // Any code passes through as it is.
  expectMessage(orientationMessage(7, -3), 7, -3);
}

TEST(OrientationMessage, ReadsBackTheCodeWhateverThePort) {
  for (uint32_t port : {0u, 7u, 0xDEADBEEFu})
    for (int32_t o : {1, 4}) {
      const OrientationMessage m = orientationMessage(port, o);
      auto got = parseOrientationMessage(m);
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, o);
    }
}

// Each way a message can leave the layout, and the reason the reader gives.
TEST(OrientationMessage, RefusesWhatLeavesTheLayout) {
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  const struct {
    const char* name;
    Edit edit;
    const char* why;
  } cases[] = {
      {"short", [](auto& m) { m.resize(100); }, "size 100, want 108"},
      {"long", [](auto& m) { m.resize(112); }, "size 112, want 108"},
      {"header bits", [](auto& m) { putWord(m, 0, 0x1513); }, "word at 0 is 0x1513, want 0x13"},
      {"size word", [](auto& m) { putWord(m, 4, 0); }, "word at 4 is 0x0, want 0x6c"},
      {"message id", [](auto& m) { putWord(m, 20, 124); }, "word at 20 is 0x7c, want 0x7b"},
      {"body tag", [](auto& m) { putWord(m, 24, 0x00010032); },
       "word at 24 is 0x10032, want 0x20032"},
      {"count", [](auto& m) { putWord(m, 72, 3); }, "word at 72 is 0x3, want 0x4"},
      {"stray byte", [](auto& m) { m[41] = 1; }, "word at 40 is 0x100, want 0"},
      {"orientation 2", [](auto& m) { putWord(m, 76, 2); }, "orientation 2 is neither 1 nor 4"},
      {"orientation -3", [](auto& m) { putWord(m, 76, static_cast<uint32_t>(-3)); },
       "orientation 4294967293 is neither 1 nor 4"},
  };
  for (const auto& c : cases) {
    const OrientationMessage good = orientationMessage(0x1234, 4);
    std::vector<std::uint8_t> m(good.begin(), good.end());
    c.edit(m);
    auto got = parseOrientationMessage(m);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.why) << c.name;
  }
}

TEST(HexOf, WritesTwoLowerCaseDigitsPerByte) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x13};
  EXPECT_EQ(hexOf(bytes), "000fa0ff13");
  EXPECT_EQ(hexOf({}), "");
}

}  // namespace

}  // namespace base
