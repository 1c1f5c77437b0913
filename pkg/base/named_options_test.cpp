#include "base/named_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Args = std::vector<std::string>;

std::string valueOf(const Args& args, std::string_view name, std::string_view fallback) {
  return base::NamedOptions(args).value(name, fallback);
}

TEST(NamedOptions, TheFirstOccurrenceWinsAndItsValueIsTakenAsItStands) {
  // The value is the next argument whatever it looks like; a name that ends the list, or that
  // matches only in part, gives the default.
  const Args args = {"lenstrap", "--device", "--fps", "10",     "--app",
                     "A",        "--app",    "B",     "--list", "--scale"};
  EXPECT_EQ(valueOf(args, "--device", "d"), "--fps");
  EXPECT_EQ(valueOf(args, "--fps", "30"), "10");
  EXPECT_EQ(valueOf(args, "--app", ""), "A");
  EXPECT_EQ(valueOf(args, "--scale", "1"), "1");
  EXPECT_EQ(valueOf(args, "--dev", "none"), "none");
  EXPECT_EQ(valueOf({"--device", "x"}, "--device", ""), "x");  // the program path is searched too
  EXPECT_EQ(base::NamedOptions(args).value("--scale"), std::nullopt);
  EXPECT_TRUE(base::NamedOptions(args).has("--list"));
  // Even as another's value.
  EXPECT_TRUE(base::NamedOptions(Args{"lenstrap", "--device", "--list"}).has("--list"));
  EXPECT_FALSE(base::NamedOptions(args).has("--lis"));

  const Args list = {"murmelo", "listen", "--locale", "de_DE", "--locale",
                     "fr_FR",   "--file", "--max",    "--out"};
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"--locale", "de_DE"},   // given twice: the first wins
      {"--file", "--max"},     // a value that looks like an option is still the value
      {"--out", "dflt"},       // the last argument has no value: the default
      {"--rate", "dflt"},      // absent
      {"listen", "--locale"},  // any element can be looked up, the subcommand too
  };
  for (const auto& c : cases) EXPECT_EQ(valueOf(list, c.name, "dflt"), c.want) << c.name;
}

TEST(NamedOptions, NumbersAreReadInTheSignedForms) {
  const Args args = {"murmelo", "--rate", "+0.5", "--fps", "+12", "--max", "x"};
  EXPECT_EQ(base::NamedOptions(args).real("--rate"), 0.5);
  EXPECT_EQ(base::NamedOptions(args).integer<int>("--fps"), 12);
  EXPECT_EQ(base::NamedOptions(args).real("--max"), std::nullopt);
  EXPECT_EQ(base::NamedOptions(args).integer<int>("--wait"), std::nullopt);
}

}  // namespace
