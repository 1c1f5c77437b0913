#include "speech/listener_text.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(ListenerText, TrimsEveryBlankAndLineBreak) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  hello world \n", "hello world"},
      {"\u00a0\u2003hi\u202f\u3000", "hi"},
      {"\u2028\u0085x\u2029", "x"},
      {"caf\u00e9\u2009", "caf\u00e9"},  // a multi-byte letter before a multi-byte blank
      {"\u00e9", "\u00e9"},
      {"a\u00a0b", "a\u00a0b"},  // blanks inside stay
      {"\u200b x", "\u200b x"},  // a zero-width space is not a space separator
  };
  for (const auto& c : cases) EXPECT_EQ(trimBlanks(c.in), c.out) << c.in;
}

// A byte that is not part of well-formed UTF-8 is U+FFFD, never a blank, whatever value its bits
// would spell.
TEST(ListenerText, BytesThatAreNotUtf8AreNoBlanks) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xC0\xA0x\xC0\xA0", "\xC0\xA0x\xC0\xA0"},    // an overlong space
      {"\xC2\x20stop", "\xC2\x20stop"},              // a lead byte without its continuation
      {"x \xA0", "x \xA0"},                          // a stray continuation byte
      {"\xE2\x80 x\xE2\x80", "\xE2\x80 x\xE2\x80"},  // U+2000 cut short
      {" \xFF ", "\xFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimBlanks(c.in), c.out) << c.in;
}

TEST(ListenerText, ControlWordsAreExactOnceTrimmed) {
  struct Case {
    const char* line;
    ControlWord word;
  } cases[] = {
      {"stop", ControlWord::stop},     {" stop\t", ControlWord::stop},
      {"stop\r\n", ControlWord::stop}, {"\u00a0stop\u2002", ControlWord::stop},
      {"abort\n", ControlWord::abort}, {"Stop", ControlWord::none},
      {"stop now", ControlWord::none}, {"ABORT", ControlWord::none},
      {"", ControlWord::none},         {"s top", ControlWord::none},
  };
  for (const auto& c : cases) EXPECT_EQ(controlWord(c.line), c.word) << c.line;
}

}  // namespace
}  // namespace murmelo
