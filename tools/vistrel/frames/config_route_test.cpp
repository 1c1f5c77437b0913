#include "vistrel/frames/config_route.h"

#include <gtest/gtest.h>

#include "vistrel/frames/presets.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

Reply config(const std::string& query,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest req;
  req.method = "GET";
  req.path = "/config";
  req.query = query;
  req.target = query.empty() ? "/config" : "/config?" + query;
  req.headers = std::move(headers);
  return configHandler(req);
}

struct PresetsTest : testing::Test {
  void SetUp() override {
    startupSettings().idbOK = true;
    initPresets(30, "balanced");
  }
  void TearDown() override { startupSettings().idbOK = false; }
};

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
    EXPECT_EQ(r.headers[0],
              std::make_pair(std::string("Content-Type"), std::string("application/json")));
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

TEST_F(PresetsTest, ConfigChangesOnlyFromTheServersOwnSite) {
  const std::vector<std::pair<std::string, std::string>> evil{{"Host", "127.0.0.1:8100"},
                                                              {"Origin", "http://evil.example"}};
  const std::vector<std::pair<std::string, std::string>> crossSite{
      {"Host", "127.0.0.1:8100"}, {"Sec-Fetch-Site", "cross-site"}};
  for (const auto& headers : {evil, crossSite}) {
    const Reply r = config("preset=saver", headers);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(*r.body, "cross-origin request refused\n");
    EXPECT_EQ(getCfg().fps, 6);
    // Reading stays open to everyone.
    EXPECT_EQ(config("", headers).status, 200);
  }
  const Reply own =
      config("preset=saver", {{"Host", "127.0.0.1:8100"}, {"Origin", "http://127.0.0.1:8100"}});
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(getCfg().fps, 3);
}

}  // namespace

}  // namespace vistrel
