#include "vistrel/frames/presets.h"

#include <gtest/gtest.h>

#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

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
  EXPECT_FALSE(presetNamed("ultra"));
  EXPECT_FALSE(presetNamed(""));
}

TEST_F(PresetsTest, InitPresetsTakesFpsAndTheInitialName) {
  struct Case {
    int fpsOption;
    const char* initial;
    int fps, maxW, quality;
  } cases[] = {
      {24, "saver", 3, 400, 45}, {24, "nonsense", 24, 0, 0},  // unknown: high
      {0, "high", 1, 0, 0},                                   // fps at least 1
      {-7, "", 1, 0, 0},         {60, "high", 60, 0, 0},
  };
  for (const Case& c : cases) {
    initPresets(c.fpsOption, c.initial);
    const streamCfg cfg = getCfg();
    EXPECT_EQ(cfg.fps, c.fps) << c.initial;
    EXPECT_EQ(cfg.maxW, c.maxW) << c.initial;
    EXPECT_EQ(cfg.quality, c.quality) << c.initial;
  }
}

}  // namespace

}  // namespace vistrel
