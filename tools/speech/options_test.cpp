#include "speech/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace murmelo {
namespace {

TEST(Arg, SpeakTakesARateOfAtLeastZeroAndAFileNameThatIsNotEmpty) {
  struct Case {
    std::vector<std::string> tail;
    std::optional<SpeakOptions> want;  // none: a usage error
  } cases[] = {
      {{}, SpeakOptions{0.5f, ""}},
      {{"--rate"}, SpeakOptions{0.5f, ""}},  // the last argument: the default
      {{"--rate", "0.7", "--out", "x.wav"}, SpeakOptions{0.7f, "x.wav"}},
      {{"--rate", "+0.25"}, SpeakOptions{0.25f, ""}},
      {{"--rate", "5"}, SpeakOptions{5.0f, ""}},  // clamped by the synthesizer's layer
      {{"--rate", "0"}, SpeakOptions{0.0f, ""}},
      {{"--rate", "-0"}, SpeakOptions{-0.0f, ""}},
      {{"--out", "--rate"}, SpeakOptions{0.5f, "--rate"}},  // a value as it stands
      {{"--out"}, SpeakOptions{0.5f, ""}},
      {{"--rate", "abc"}, std::nullopt},
      {{"--rate", "0.7x"}, std::nullopt},
      {{"--rate", ""}, std::nullopt},
      {{"--rate", "+-1"}, std::nullopt},
      {{"--rate", "nan"}, std::nullopt},
      {{"--rate", "inf"}, std::nullopt},
      {{"--rate", "1e39"}, std::nullopt},  // no float
      {{"--rate", "-5"}, std::nullopt},
      {{"--rate", "-0.01"}, std::nullopt},
      {{"--out", ""}, std::nullopt},
      {{"--out", "", "--rate", "0.5"}, std::nullopt},
  };
  for (auto c : cases) {
    c.tail.insert(c.tail.begin(), {"murmelo", "speak"});
    EXPECT_EQ(speakOptions(c.tail), c.want) << c.tail.size() << " " << c.tail.back();
  }
}

TEST(Arg, TimeLimitsFallBackToTheirDefaultUnlessTheWholeValueIsAFiniteNumber) {
  auto wait = [](const char* value) {
    return argDouble({"murmelo", "listen", "--wait", value}, "--wait", 8.0);
  };
  struct Case {
    const char* value;
    double want;
  } cases[] = {
      {"2.25", 2.25},
      {"1e1", 10.0},
      {"8s", 8.0},
      {"+2", 2.0},
      {"-3", -3.0},
      {"++2", 8.0},
      // A time limit that is not a finite number would never end the session.
      {"nan", 8.0},
      {"-nan", 8.0},
      {"inf", 8.0},
      {"+inf", 8.0},
      {"-inf", 8.0},
      {"1e999", 8.0},
  };
  for (const auto& c : cases) EXPECT_EQ(wait(c.value), c.want) << c.value;
}

TEST(Locale, TakesTheFirstSetVariableWithoutEncodingAndMapsCToEnUs) {
  struct Case {
    const char *all, *messages, *lang, *want;
  } cases[] = {
      {"", "", "de_DE.UTF-8", "de_DE"}, {"fr_FR.UTF-8@euro", "", "de_DE", "fr_FR"},
      {"", "pt_BR", "de_DE", "pt_BR"},  {"", "", "sr_RS@latin", "sr_RS"},
      {"C", "", "de_DE", "en_US"},      {"", "POSIX", "", "en_US"},
      {"", "", "C.UTF-8", "en_US"},     {"", "", "", "en_US"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(localeFromValues(c.all, c.messages, c.lang), c.want) << c.all << c.messages << c.lang;
}

TEST(Locale, TheSystemsLocaleWinsWithoutItsKeywordsAndTheEnvironmentFillsIn) {
  struct Case {
    const char *system, *want;
  } cases[] = {
      {"de_DE", "de_DE"},           {"en_GB@calendar=buddhist;rg=dezzzz", "en_GB"},
      {"zh-Hant_TW", "zh-Hant_TW"}, {"", "fr_FR"},  // no setting of the system's own
      {"@rg=dezzzz", "fr_FR"},                      // keywords alone name no locale
  };
  for (const auto& c : cases) EXPECT_EQ(systemLocaleOr(c.system, "fr_FR"), c.want) << c.system;
}

TEST(Locale, SameLocaleTakesDashAndUnderscoreAlikeAndIgnoresCase) {
  EXPECT_TRUE(sameLocale("en-US", "en_US"));
  EXPECT_TRUE(sameLocale("zh-hant_tw", "zh-Hant-TW"));
  EXPECT_FALSE(sameLocale("en_US", "en_GB"));
  EXPECT_FALSE(sameLocale("en", "en_US"));  // a language alone is not its regions
  EXPECT_FALSE(sameLocale("", "en_US"));
}

TEST(Process, SetsCommandAndLocaleFromTheArguments) {
  const char* argv[] = {"murmelo", "speak", "--rate", "0.6", "--locale", "sv_SE", "--locale", "x"};
  initProcess(8, const_cast<char**>(argv));
  EXPECT_EQ(cmd, "speak");
  EXPECT_EQ(localeId, "sv_SE");
  EXPECT_EQ(speakOptions(args)->rate, 0.6f);
  const char* bare[] = {"murmelo"};
  initProcess(1, const_cast<char**>(bare));
  EXPECT_EQ(cmd, "");
  EXPECT_EQ(localeId, currentLocaleId());
}

}  // namespace
}  // namespace murmelo
