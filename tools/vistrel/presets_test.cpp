#include "presets.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace {

Reply config(const std::string& query) {
  HttpRequest req;
  req.method = "GET";
  req.path = "/config";
  req.query = query;
  req.target = query.empty() ? "/config" : "/config?" + query;
  return configHandler(req);
}

struct PresetsTest : testing::Test {
  void SetUp() override {
    startupSettings().idbOK = true;
    initPresets(30, "balanced");
  }
  void TearDown() override { startupSettings().idbOK = false; }
};

TEST_F(PresetsTest, TableHoldsTheThreePresets) {
  struct Case {
    const char* name;
    int fps, maxW, quality;
  } cases[] = {{"high", 30, 0, 0}, {"balanced", 6, 600, 65}, {"saver", 3, 400, 45}};
  for (const Case& c : cases) {
    auto p = presetNamed(c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ(p->fps, c.fps) << c.name;
    EXPECT_EQ(p->maxW, c.maxW) << c.name;
    EXPECT_EQ(p->quality, c.quality) << c.name;
  }
  // A name outside the table yields an empty optional; the fallback to "high" belongs to
  // initPresets, not to the lookup.
  EXPECT_FALSE(presetNamed("ultra"));
  EXPECT_FALSE(presetNamed(""));
}

TEST_F(PresetsTest, InitPresetsTakesFpsAndTheInitialName) {
  struct Case {
    int fpsOption;
    const char* initial;
    int fps, maxW, quality;
  } cases[] = {
      {24, "saver", 3, 400, 45},
      {24, "nonsense", 24, 0, 0},  // unknown: high
      {0, "high", 1, 0, 0},        // fps at least 1
      {-7, "", 1, 0, 0},
      {60, "high", 60, 0, 0},
  };
  for (const Case& c : cases) {
    // Repeated calls work because "high" is replaced rather than kept: after the case with 24, the
    // one with 60 must report 60. The "saver" case shows that the fps option does not reach the
    // other presets.
    initPresets(c.fpsOption, c.initial);
    const streamCfg cfg = getCfg();
    EXPECT_EQ(cfg.fps, c.fps) << c.initial;
    EXPECT_EQ(cfg.maxW, c.maxW) << c.initial;
    EXPECT_EQ(cfg.quality, c.quality) << c.initial;
  }
}

TEST_F(PresetsTest, ConfigAppliesValidParametersAndReplies) {
  struct Case {
    const char* query;
    const char* body;
  } cases[] = {
      {"", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"preset=saver", R"({"fps":3,"idb":1,"q":45,"w":400})"},
      {"preset=saver&q=90", R"({"fps":3,"idb":1,"q":90,"w":400})"},
      {"preset=high&fps=12&w=320&q=50", R"({"fps":12,"idb":1,"q":50,"w":320})"},
      {"w=0", R"({"fps":6,"idb":1,"q":65,"w":0})"},
      {"preset=ultra", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"preset=&q=10", R"({"fps":6,"idb":1,"q":10,"w":600})"},
      {"fps=31&q=20", R"({"fps":6,"idb":1,"q":20,"w":600})"},
      {"fps=0&w=100", R"({"fps":6,"idb":1,"q":65,"w":100})"},
      {"fps=abc&q=0", R"({"fps":6,"idb":1,"q":0,"w":600})"},
      {"fps=1", R"({"fps":1,"idb":1,"q":65,"w":600})"},
      {"fps=30", R"({"fps":30,"idb":1,"q":65,"w":600})"},
      {"fps=+7", R"({"fps":6,"idb":1,"q":65,"w":600})"},  // "+" is a space in a query
      {"fps=%2B7", R"({"fps":7,"idb":1,"q":65,"w":600})"},
      {"fps=-0", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"fps=12abc&w=%2010&q=", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"fps=+&q=-&w=1.5", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"q=100", R"({"fps":6,"idb":1,"q":100,"w":600})"},
      {"q=101&w=-1", R"({"fps":6,"idb":1,"q":65,"w":600})"},
      {"w=2147483647", R"({"fps":6,"idb":1,"q":65,"w":2147483647})"},
      {"w=2147483648", R"({"fps":6,"idb":1,"q":65,"w":600})"},
  };
  for (const Case& c : cases) {
    setCfg(*presetNamed("balanced"));
    const Reply r = config(c.query);
    EXPECT_EQ(r.status, 200);
    ASSERT_TRUE(r.body) << c.query;
    EXPECT_EQ(*r.body, std::string(c.body) + "\n") << c.query;
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0], std::make_pair(std::string("Content-Type"),
                                           std::string("application/json")));
  }
}

TEST_F(PresetsTest, ConfigStoresTheResult) {
  config("preset=saver&w=500");
  const streamCfg cfg = getCfg();
  EXPECT_EQ(cfg.fps, 3);
  EXPECT_EQ(cfg.maxW, 500);
  EXPECT_EQ(cfg.quality, 45);
  config("fps=9");
  EXPECT_EQ(getCfg().fps, 9);
  EXPECT_EQ(getCfg().maxW, 500);
}

TEST_F(PresetsTest, ConfigReportsIdbMissing) {
  startupSettings().idbOK = false;
  EXPECT_EQ(*config("").body, "{\"fps\":6,\"idb\":0,\"q\":65,\"w\":600}\n");
}

}  // namespace
