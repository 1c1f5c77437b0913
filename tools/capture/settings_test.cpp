#include "capture/settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lenstrap {
namespace {

Settings parse(Args rest) {
  rest.insert(rest.begin(), "lenstrap");
  return parseSettings(rest);
}

TEST(Settings, Defaults) {
  Settings s = parse({});
  EXPECT_EQ(s.deviceName, "");
  EXPECT_EQ(s.appName, "");
  EXPECT_EQ(s.windowIDArg, "");
  EXPECT_EQ(s.fps, 30);
  EXPECT_DOUBLE_EQ(s.quality, 0.7);
  EXPECT_DOUBLE_EQ(s.scale, 1.0);
}

TEST(Settings, OptionLookup) {
  // The value is the next argument whatever it looks like (base::NamedOptions has the lookup's
  // own cases).
  Settings s = parse({"--device", "--fps", "10"});
  EXPECT_EQ(s.deviceName, "--fps");
  EXPECT_EQ(s.fps, 10);
  EXPECT_EQ(parse({"--window-id", "+42", "--app", "Simulator"}).windowIDArg, "+42");
}

TEST(Settings, Fps) {
  const std::pair<Args, std::int64_t> cases[] = {
      {{"--fps", "60"}, 60},
      {{"--fps", "+7"}, 7},
      {{"--fps", "0"}, 1},
      {{"--fps", "-5"}, 1},
      {{"--fps", "abc"}, 30},
      {{"--fps", "2.5"}, 30},
      {{"--fps", ""}, 30},
      {{"--fps"}, 30},
      {{"--fps", " 5"}, 30},
      {{"--fps", "5 "}, 30},
      {{"--fps", "+-5"}, 30},
      {{"--fps", "+"}, 30},
      {{"--fps", "99999999999999999999"}, 30},
      {{"--fps", "4294967296"}, 2147483647},
  };
  for (const auto& [args, want] : cases) EXPECT_EQ(parse(args).fps, want) << args.back();
}

TEST(Settings, QualityAndScale) {
  const std::tuple<std::string, double> quality[] = {
      {"85", 0.85}, {"5", 0.1},   {"250", 1.0},  {"high", 0.7}, {"", 0.7},
      {"+50", 0.5}, {"1e2", 1.0}, {" 50", 0.7},  {"\n50", 0.7}, {"50x", 0.7},
      {"nan", 0.7}, {"inf", 1.0}, {"-inf", 0.1}, {"50,5", 0.7}};
  for (const auto& [text, want] : quality)
    EXPECT_DOUBLE_EQ(parse({"--quality", text}).quality, want) << text;

  const std::tuple<std::string, double> scale[] = {{"0.5", 1.0}, {"2", 2.0},   {"two", 1.0},
                                                   {"1.5", 1.5}, {"inf", 1.0}, {"nan", 1.0},
                                                   {"-3", 1.0},  {"2 ", 1.0}};
  for (const auto& [text, want] : scale)
    EXPECT_DOUBLE_EQ(parse({"--scale", text}).scale, want) << text;
}

TEST(Settings, WindowIDText) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"42", 42},
      {"+42", 42},
      {"-0", 0u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"0x10", std::nullopt},
      {" 1", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"1.0", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(windowIDText(text), want) << text;
}

}  // namespace
}  // namespace lenstrap
