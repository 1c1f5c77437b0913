#include "devsim/latin1.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace devsim {
namespace {

TEST(Latin1, KeepsLatin1AndMarksTheRestOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"iPhone 15 Pro\t\n", "iPhone 15 Pro\t\n"},
      {"Caf\xC3\xA9", "Caf\xE9"},                             // U+00E9
      {"\xC2\x80\xC2\xA0\xC3\xBF", "\x80\xA0\xFF"},           // the ends of the range
      {"iPhone \xE2\x80\x93 iOS 17.0", "iPhone ? iOS 17.0"},  // U+2013, three bytes
      {"a\xF0\x9F\x98\x80z", "a?z"},                          // four bytes
      {"bad \xFF end", "bad ? end"},                          // no lead byte of UTF-8
      {"\x80\x80x", "?x"},                                    // stray continuation bytes
      {"\xE2\x80z", "?z"},                                    // cut short
      {"\xE2\x80", "?"},                                      // cut by the end
      {"\xC3", "?"},                                          // a lead byte alone at the end
      {"\xC3"
       "A\xC2\xC3\xA9",
       "?A?\xE9"},                      // ... or before another character
      {"\xC0\xAF", "?"},                // overlong "/"
      {"\xED\xA0\x80", "?"},            // a surrogate
      {"\xE2\x80\x93\x80\x80!", "?!"},  // continuation bytes after
      {"\xC3\xA9\x80", "\xE9?"},        // ... a Latin-1 character
  };
  for (const auto& [utf8, want] : cases) EXPECT_EQ(toLatin1(utf8), want) << utf8;
}

}  // namespace
}  // namespace devsim
