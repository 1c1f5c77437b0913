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

}  // namespace
}  // namespace lenstrap
