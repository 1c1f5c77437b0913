#include "vistrel/input/controls.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

TEST(Controls, NamedKeysHaveTheirHidUsageCodes) {
  const std::pair<const char*, int> keys[] = {{"return", 40}, {"escape", 41}, {"delete", 42},
                                              {"tab", 43},    {"space", 44},  {"right", 79},
                                              {"left", 80},   {"down", 81},   {"up", 82}};
  for (const auto& [name, code] : keys) EXPECT_EQ(hidKeyCode(name), code) << name;
  for (const char* other : {"", "Return", "enter", "backspace", "40", "a"})
    EXPECT_EQ(hidKeyCode(other), std::nullopt) << other;
}

TEST(Controls, ButtonsGetIdbsNames) {
  EXPECT_EQ(idbButtonName("side"), "SIDE_BUTTON");
  EXPECT_EQ(idbButtonName("Side"), "SIDE_BUTTON");
  EXPECT_EQ(idbButtonName("apple_pay"), "APPLE_PAY");
  EXPECT_EQ(idbButtonName("lock"), "LOCK");
  EXPECT_EQ(idbButtonName("siri"), "SIRI");
  EXPECT_EQ(idbButtonName("home"), "HOME");
}

TEST(Controls, OnlyAbsoluteUrlsWithinTheLimitAndWithoutControlsMayBeOpened) {
  for (const char* ok : {"https://example.com/a?b=c#d", "myapp://open/item/7", "tel:123",
                         "x-web+search.v2:q", "https://example.com/\xc3\xa9 x"})
    EXPECT_EQ(urlProblem(ok), std::nullopt) << ok;
  const std::pair<std::string, const char*> refused[] = {
      {"", "absolute"},
      {"/relative/path", "absolute"},
      {"example.com", "absolute"},
      {"://x", "absolute"},
      {"1http://x", "absolute"},
      {"ht tp://x", "absolute"},
      {"https:", "absolute"},
      {"-https://x", "absolute"},
      {"https://x/\n", "control"},
      {std::string("https://x/\0", 11), "control"},
      {"https://x/\x7f", "control"},
      {"https://x/\xc2\x80", "control"},
      {"https://x/\xc2\x85", "control"},
      {"https://x/\xc2\x9f", "control"},
      {"https://x/" + std::string(kMaxUrlBytes, 'a'), "too long"},
  };
  for (const auto& [url, why] : refused) {
    auto problem = urlProblem(url);
    ASSERT_TRUE(problem) << url;
    EXPECT_NE(problem->find(why), std::string::npos) << url << ": " << *problem;
  }
  EXPECT_EQ(urlProblem("a:" + std::string(kMaxUrlBytes - 2, 'b')), std::nullopt);
}

TEST(Controls, AppearanceIsLightOrDark) {
  EXPECT_TRUE(validAppearance("light"));
  EXPECT_TRUE(validAppearance("dark"));
  for (const char* other : {"", "Dark", "auto", "dark "}) EXPECT_FALSE(validAppearance(other));
}

}  // namespace vistrel
