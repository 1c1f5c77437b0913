#include "devsim/ui_describe.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "devsim/screen.h"

namespace devsim {
namespace {

Scene sceneIn(int orientation) {
  Scene s;
  s.device = {kDefaultUdid, kDefaultName};
  s.state.orientation = orientation;
  s.state.homePresses = 3;
  s.clock = "12:34:56";
  return s;
}

// The colour of the rendered frame at a point of the portrait screen.
struct Shot {
  Canvas canvas;
  double density;
  const std::uint8_t* at(double x, double y) const {
    return canvas.pixel(static_cast<int>(x * density), static_cast<int>(y * density));
  }
  bool same(double x1, double y1, double x2, double y2) const {
    const std::uint8_t *a = at(x1, y1), *b = at(x2, y2);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
  }
};

// Each element is where the frame shows it: an icon's colour fills its frame and stops at its
// edge, the text field's panel fills its frame, and the Home counter's text lies in its frame.
// In landscape the frames are turned into the portrait screen's points, where the frame is
// stored turned too: the checks are made on the stored frame at the reported points.
TEST(UiDescribe, EachElementIsWhereTheScreenDrawsIt) {
  for (int orientation : {kPortrait, kLandscape}) {
    SCOPED_TRACE(orientation == kPortrait ? "portrait" : "landscape");
    const Scene scene = sceneIn(orientation);
    const Shot shot{renderScreen(scene), 3.0};
    const auto elements = screenElements(scene);
    ASSERT_EQ(elements.size(), 19u);
    EXPECT_EQ(elements[0], (ScreenElement{"Application", kDefaultName, "", "", 0, 0, 393, 852}));
    for (std::size_t i = 1; i <= 16; ++i) {
      const ScreenElement& e = elements[i];
      const std::string letter(1, static_cast<char>('A' + i - 1));
      EXPECT_EQ(e.type, "Button");
      EXPECT_EQ(e.label, letter);
      EXPECT_EQ(e.identifier, "icon-" + letter);
      EXPECT_NEAR(e.width, 62, 0.5);
      EXPECT_NEAR(e.height, 62, 0.5);
      // A quarter in from each edge, away from the letter and the rounded corners.
      const double l = e.x + e.width / 4, r = e.x + 3 * e.width / 4;
      const double t = e.y + e.height / 4, b = e.y + 3 * e.height / 4;
      EXPECT_TRUE(shot.same(l, t, r, b) && shot.same(l, b, r, t)) << letter;
      EXPECT_FALSE(shot.same(l, t, e.x - 3, e.y + e.height / 2)) << letter << ": left edge";
      EXPECT_FALSE(shot.same(l, t, e.x + e.width + 3, e.y + e.height / 2)) << letter << ": right";
    }
    const ScreenElement& field = elements[17];
    EXPECT_EQ((std::vector<std::string>{field.type, field.label, field.identifier}),
              (std::vector<std::string>{"TextField", "Text", "text-field"}));
    const std::uint8_t* panel = shot.at(field.x + field.width / 2, field.y + field.height / 2);
    EXPECT_EQ((std::vector<int>{panel[0], panel[1], panel[2]}), (std::vector<int>{250, 250, 252}));
    const ScreenElement& home = elements[18];
    EXPECT_EQ(home.label, "Home \u00d73");
    EXPECT_EQ(home.value, "3");
    int white = 0;
    for (double y = home.y; y < home.y + home.height; y += 0.5)
      for (double x = home.x; x < home.x + home.width; x += 0.5) {
        const std::uint8_t* p = shot.at(x, y);
        white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      }
    EXPECT_GT(white, 20);
  }
}

TEST(UiDescribe, PrintsIdbsMembersFlatOrNested) {
  Device d{{kDefaultUdid, kDefaultName}, "/nonexistent"};
  State st;
  st.text = "hi";
  auto flat = nlohmann::json::parse(describeAllJson(d, st, false));
  ASSERT_EQ(flat.size(), 19u);
  const auto& a = flat[1];
  EXPECT_EQ(a["type"], "Button");
  EXPECT_EQ(a["AXLabel"], "A");
  EXPECT_EQ(a["AXUniqueId"], "icon-A");
  EXPECT_TRUE(a["AXValue"].is_null());
  const auto& f = a["frame"];
  EXPECT_EQ(a["AXFrame"],
            fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", f["x"].get<double>(), f["y"].get<double>(),
                        f["width"].get<double>(), f["height"].get<double>()));
  EXPECT_EQ(f["x"], 29);
  EXPECT_EQ(flat[17]["AXValue"], "hi");
  auto nested = nlohmann::json::parse(describeAllJson(d, st, true));
  ASSERT_EQ(nested.size(), 1u);
  EXPECT_EQ(nested[0]["type"], "Application");
  ASSERT_EQ(nested[0]["children"].size(), 18u);
  EXPECT_EQ(nested[0]["children"][0]["AXLabel"], "A");
}

}  // namespace
}  // namespace devsim
