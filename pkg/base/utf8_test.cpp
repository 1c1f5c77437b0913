#include "base/utf8.h"

#include <gtest/gtest.h>

#include <utility>

namespace base {
namespace {

const std::string r = "\xEF\xBF\xBD";  // U+FFFD

TEST(ValidUtf8, EachMaximalInvalidSubpartIsOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xE2\x80\x93 \xF0\x9F\x93\xB1", "plain \xE2\x80\x93 \xF0\x9F\x93\xB1"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x80", r},  // truncated at the end
      {"\xE2\x80"
       "x",
       r + "x"},                            // cut short by ASCII
      {"\xC0\xAF", r + r},                  // overlong "/"
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // > U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(validUtf8(in, Malformed::subpart), want) << in;
}

TEST(ValidUtf8, EachByteOutsideAWellFormedSequenceIsOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/caf\u00e9 \U0001F600.wav", "/tmp/caf\u00e9 \U0001F600.wav"},
      {"/tmp/\xff.wav", "/tmp/" + r + ".wav"},
      {"a\xc3", "a" + r},   // cut short at the end
      {"\xE2\x80", r + r},  // two bytes of a cut-short sequence
      {"\xE2\x80"
       "x",
       r + r + "x"},
      {"\xc0\xaf", r + r},                  // an overlong "/"
      {"\xed\xa0\x80x", r + r + r + "x"},   // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xE2\xC3\xA9", r + "\xC3\xA9"},     // a lead byte cut short by the next character
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(validUtf8(in, Malformed::byte), want) << in;
}

TEST(DecodeAt, ReadsCodePointsUnderEachRule) {
  struct Case {
    std::string in;
    Malformed rule;
    Decoded want;
  } cases[] = {
      {"A", Malformed::subpart, {U'A', 1, true}},
      {"\xC3\xA9", Malformed::byte, {U'\u00e9', 2, true}},
      {"\xE2\x80\x93", Malformed::subpart, {U'\u2013', 3, true}},
      {"\xF0\x9F\x93\xB1", Malformed::loose, {U'\U0001F4F1', 4, true}},
      {"\xE2\x80"
       "x",
       Malformed::subpart,
       {0xFFFD, 2, false}},
      {"\xE2\x80"
       "x",
       Malformed::byte,
       {0xFFFD, 1, false}},
      {"\xE2\x80"
       "x",
       Malformed::loose,
       {0xFFFD, 2, false}},
      {"\x80"
       "x",
       Malformed::loose,
       {0xFFFD, 1, false}},  // a stray continuation byte
      {"\xC0\xAF", Malformed::subpart, {0xFFFD, 1, false}},
      {"\xC0\xAF", Malformed::loose, {U'/', 2, false}},  // overlong, read as the bits say
      {"\xED\xA0\x80", Malformed::loose, {0xD800, 3, false}},
      {"\xFF\x80\x80\x80", Malformed::loose, {0x1C0000, 4, false}},
  };
  for (const auto& c : cases) {
    Decoded got = decodeAt(c.in, 0, c.rule);
    EXPECT_EQ(got.value, c.want.value) << c.in;
    EXPECT_EQ(got.length, c.want.length) << c.in;
    EXPECT_EQ(got.wellFormed, c.want.wellFormed) << c.in;
  }
}

TEST(CharacterStart, BacksOffContinuationBytes) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x93\xB1";  // a, é, a four-byte emoji
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {1, 1}, {2, 1},
                                                       {3, 3}, {6, 3}, {7, 7}};
  for (const auto& [pos, want] : cases) EXPECT_EQ(characterStart(s, pos), want) << pos;
  EXPECT_EQ(characterStart("\x80\x80", 1), 0u);
}

TEST(Latin1ToUtf8, ConvertsTheUpperHalf) {
  EXPECT_EQ(latin1ToUtf8("Caf\xE9 \xA0\xFF!"), "Caf\xC3\xA9 \xC2\xA0\xC3\xBF!");
}

TEST(Utf16Units, CountsSurrogatePairsOutsideTheBasicPlane) {
  EXPECT_EQ(utf16Units(U'a'), 1u);
  EXPECT_EQ(utf16Units(U'\uFFFF'), 1u);
  EXPECT_EQ(utf16Units(U'\U00010000'), 2u);
}

TEST(DisplayText, EscapesControlsAndRepairsUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"Caf\xC3\xA9 \xE2\x80\x93 \\n", "Caf\xC3\xA9 \xE2\x80\x93 \\n"},  // kept as it is
      {"evil\nsck: 999 fps\r\x1B[2J", "evil\\nsck: 999 fps\\r\\u001b[2J"},
      {std::string("\0\t\b\f\x1F \x7F", 7), "\\u0000\\t\\b\\f\\u001f \\u007f"},
      {"\xC2\x9B"
       "31m \xC2\x85 \xC2\xA0",
       "\\u009b31m \\u0085 \xC2\xA0"},  // C1; NBSP stays
      {"bad \xFF\xC2", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
      // The line and paragraph separators, and the bidirectional controls, at both ends of
      // their ranges; their neighbours U+2027, U+202F, U+2065 and U+206A stay.
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"\u202A\u202E\u2066\u2069", "\\u202a\\u202e\\u2066\\u2069"},
      {"\u2027\u202F\u2065\u206A", "\u2027\u202F\u2065\u206A"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(displayText(in), want) << in;
}

}  // namespace
}  // namespace base
