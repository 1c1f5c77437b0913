#include "utf8.h"

#include <gtest/gtest.h>

namespace lenstrap {
namespace {

TEST(ValidUTF8, ReplacesEachMaximalInvalidSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain \xE2\x80\x93 \xF0\x9F\x93\xB1", "plain \xE2\x80\x93 \xF0\x9F\x93\xB1"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x80", "\xEF\xBF\xBD"},                                     // truncated at the end
      {"\xE2\x80" "x", "\xEF\xBF\xBD" "x"},                             // cut short by ASCII
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                         // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(validUTF8(in), want) << in;
}

TEST(Latin1ToUTF8, ConvertsTheUpperHalf) {
  EXPECT_EQ(latin1ToUTF8("Caf\xE9 \xA0\xFF!"), "Caf\xC3\xA9 \xC2\xA0\xC3\xBF!");
}

TEST(DisplayText, EscapesControlsAndRepairsUTF8) {
  const std::pair<std::string, std::string> cases[] = {
      {"Caf\xC3\xA9 \xE2\x80\x93 \\n", "Caf\xC3\xA9 \xE2\x80\x93 \\n"},  // kept as it is
      {"evil\nsck: 999 fps\r\x1B[2J", "evil\\nsck: 999 fps\\r\\u001b[2J"},
      {std::string("\0\t\b\f\x1F \x7F", 7), "\\u0000\\t\\b\\f\\u001f \\u007f"},
      {"\xC2\x9B" "31m \xC2\x85 \xC2\xA0", "\\u009b31m \\u0085 \xC2\xA0"},  // C1; NBSP stays
      {"bad \xFF\xC2", "bad \xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(displayText(in), want) << in;
}

}  // namespace
}  // namespace lenstrap
