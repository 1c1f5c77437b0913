#include "vistrel/run/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

std::expected<Options, OptionsError> parse(std::vector<std::string> args) {
  return parseOptions(args);
}

TEST(Settings, DefaultsWithoutArguments) {
  auto o = parse({});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->listen, ":8100");
  EXPECT_EQ(o->fps, 30);
  EXPECT_EQ(o->workers, 4);
  EXPECT_EQ(o->preset, "high");
  EXPECT_EQ(o->idb, "idb");
  EXPECT_EQ(o->xcrun, "xcrun");
  EXPECT_EQ(o->sck, "");
  EXPECT_EQ(o->dragDamp, 1.0);
}

TEST(Settings, AcceptsOneOrTwoDashesAndBothValueForms) {
  auto o = parse(
      {"-udid", "U1", "--fps=60", "-workers=0", "--drag-damp", "0.5", "-sck=", "-listen", ":9"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->udid, "U1");
  EXPECT_EQ(o->fps, 60);
  EXPECT_EQ(o->workers, 0);
  EXPECT_EQ(o->dragDamp, 0.5);
  EXPECT_EQ(o->sck, "");
  EXPECT_EQ(o->listen, ":9");
}

TEST(Settings, EachOptionFillsItsOwnField) {
  auto o = parse({"-workers", "7", "-fps", "+12", "-allow-host", "phone.example,proxy.example"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->workers, 7);
  EXPECT_EQ(o->fps, 12);
  EXPECT_EQ(o->allowHost, "phone.example,proxy.example");
  EXPECT_EQ(o->dragDamp, 1.0);
}

TEST(Settings, FirstNonOptionEndsParsing) {
  auto o = parse({"-fps", "-3", "rest", "-udid", "ignored"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->fps, -3);
  EXPECT_EQ(o->udid, "");
  auto dd = parse({"--", "-udid", "x"});
  ASSERT_TRUE(dd);
  EXPECT_EQ(dd->udid, "");
}

TEST(Settings, BadOptionsNameTheProblem) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-bogus", "1"}, "flag provided but not defined: -bogus"},
      {{"-fps", "abc"}, "invalid value \"abc\" for flag -fps: parse error"},
      {{"-workers=1.5"}, "invalid value \"1.5\" for flag -workers: parse error"},
      {{"-fps", "99999999999"}, "invalid value \"99999999999\" for flag -fps: parse error"},
      {{"-drag-damp", "x"}, "invalid value \"x\" for flag -drag-damp: parse error"},
      {{"-drag-damp", "inf"}, "invalid value \"inf\" for flag -drag-damp: parse error"},
      {{"-fps", "+-3"}, "invalid value \"+-3\" for flag -fps: parse error"},
      {{"-udid"}, "flag needs an argument: -udid"},
      {{"---udid", "x"}, "bad flag syntax: ---udid"},
      {{"-qr=maybe"}, "invalid value \"maybe\" for flag -qr: parse error"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_FALSE(o) << c.args[0];
    EXPECT_FALSE(o.error().help);
    EXPECT_EQ(o.error().message, c.message);
  }
}

TEST(Settings, TokenAndQrCode) {
  auto d = parse({});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->token, "");
  EXPECT_TRUE(d->qr);
  struct Case {
    std::vector<std::string> args;
    std::string token;
    bool qr;
    std::string udid;
  } cases[] = {
      {{"-token", "auto"}, "auto", true, ""},
      {{"-token=Az09-._~Az09-._~", "-qr=false"}, "Az09-._~Az09-._~", false, ""},
      // A yes-or-no option alone means yes and leaves the next argument alone.
      {{"-qr=0", "-qr", "-udid", "U"}, "", true, "U"},
      {{"--qr=F"}, "", false, ""},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_TRUE(o) << c.args[0] << ": " << o.error().message;
    EXPECT_EQ(o->token, c.token);
    EXPECT_EQ(o->qr, c.qr) << c.args[0];
    EXPECT_EQ(o->udid, c.udid);
  }
}

// The forms of -token: the message names the rule, never the value (it is a secret).
TEST(Settings, TokenForms) {
  const std::string chars =
      "invalid value for flag -token: a token may hold only letters, digits "
      "and \"-._~\"";
  const std::string empty =
      "invalid value for flag -token: the token is empty (-token auto makes a random one)";
  const std::string shortOne =
      "invalid value for flag -token: a token needs at least 16 characters (-token auto makes a "
      "random one)";
  struct Case {
    std::vector<std::string> args;
    std::string refusal;  // empty: taken
  } cases[] = {
      {{"-token", "auto"}, ""},
      {{"-token", "Az09-._~Az09-._~"}, ""},  // 16 characters
      {{"-token", ""}, empty},
      {{"-token="}, empty},
      {{"-token", "x"}, shortOne},
      {{"-token", "Az09-._~Az09-._"}, shortOne},  // 15
      {{"-token", "my secret that is long"}, chars},
      {{"-token=a;b"}, chars},
      {{"-token", "a b"}, chars},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    if (c.refusal.empty()) {
      ASSERT_TRUE(o) << c.args.back() << ": " << o.error().message;
      EXPECT_EQ(o->token, c.args.size() > 1 ? c.args[1] : "");
    } else {
      ASSERT_FALSE(o) << c.args.back();
      EXPECT_EQ(o.error().message, c.refusal) << c.args.back();
    }
  }
}

TEST(Settings, HelpAndVersionAreNotErrors) {
  struct Case {
    std::vector<std::string> args;
    bool help, version;
  };
  // Each ends parsing where it stands: what follows it is not looked at.
  const Case cases[] = {
      {{"-h"}, true, false},
      {{"-help"}, true, false},
      {{"--help"}, true, false},
      {{"-version"}, false, true},
      {{"--version"}, false, true},
      {{"-version", "-no-such-flag"}, false, true},
      {{"-udid", "X", "-fps", "60", "-version", "-fps", "x"}, false, true},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_FALSE(o) << c.args[0];
    EXPECT_EQ(o.error().help, c.help) << c.args[0];
    EXPECT_EQ(o.error().version, c.version) << c.args[0];
    EXPECT_EQ(o.error().message, "") << c.args[0];
  }
}

TEST(Settings, UsageListsEveryOptionWithHelpAndDefault) {
  std::string u = usage();
  for (const char* want : {"-udid string",
                           "booted simulator UDID (required)",
                           "-listen string",
                           "(default \":8100\")",
                           "-fps int",
                           "(default 30)",
                           "-workers int",
                           "(default 4)",
                           "initial quality preset: high|balanced|saver",
                           "(default \"high\")",
                           "path to the idb binary",
                           "path to xcrun",
                           "-sck string",
                           "-drag-damp float",
                           "(default 1)",
                           "-allow-host string",
                           "reverse proxy",
                           "-token string",
                           "'auto' makes a random one",
                           "-qr\n",
                           "(default true)"})
    EXPECT_NE(u.find(want), std::string::npos) << want;
  EXPECT_NE(u.find("\n  -version\n"), std::string::npos);
}

}  // namespace

}  // namespace vistrel
