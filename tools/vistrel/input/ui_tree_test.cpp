#include "vistrel/input/ui_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "vistrel/frames/orientation.h"

namespace vistrel {

namespace {

class UiTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { orientation.store(orientPortrait); }
};

UiElement at(double x, double y, double w, double h) {
  UiElement e;
  e.frame = {x, y, w, h};
  return e;
}

}  // namespace

TEST_F(UiTreeTest, ReadsTheFlatFormWithEachMemberAsIdbWritesIt) {
  // As the companion writes it, with the members vistrel does not read.
  const char* out = R"([
    {"AXFrame":"{{0, 0}, {393, 852}}","AXUniqueId":null,"frame":{"y":0,"x":0,"width":393,"height":852},
     "role_description":"application","AXLabel":"Springboard","content_required":false,
     "type":"Application","title":null,"help":null,"custom_actions":[],"AXValue":null,
     "enabled":true,"role":"AXApplication","subrole":null},
    {"AXFrame":"{{24.5, 100}, {62, 62.25}}","AXUniqueId":"icon-A","frame":{"y":100,"x":24.5,
     "width":62,"height":62.25},"AXLabel":"A","type":"Button","AXValue":null},
    {"AXLabel":"Volume","type":"Slider","AXValue":0.5,"AXFrame":"{{10, 20}, {30, 40}}"},
    {"AXLabel":"Broken","type":"Other","AXFrame":"{{1, 2}, {3}}","AXUniqueId":7}
  ])";
  auto elements = parseUiElements(out);
  ASSERT_TRUE(elements) << elements.error().message;
  ASSERT_EQ(elements->size(), 4u);
  const auto& e = *elements;
  EXPECT_EQ(e[0].type, "Application");
  EXPECT_EQ(e[0].label, "Springboard");
  EXPECT_EQ(e[0].identifier, std::nullopt);
  EXPECT_EQ(e[0].frame, (UiRect{0, 0, 393, 852}));
  EXPECT_EQ(e[1].identifier, "icon-A");
  EXPECT_EQ(e[1].frame, (UiRect{24.5, 100, 62, 62.25}));
  EXPECT_EQ(e[2].value, "0.5");
  EXPECT_EQ(e[2].frame, (UiRect{10, 20, 30, 40})) << "the AXFrame text stands in for the object";
  EXPECT_EQ(e[3].frame, UiRect{}) << "an unreadable frame is an empty one";
  EXPECT_EQ(e[3].identifier, std::nullopt) << "a member of the wrong type is absent";
}

TEST_F(UiTreeTest, ReadsTheNestedFormParentsFirst) {
  const char* out = R"([{"type":"Application","AXLabel":"app","children":[
      {"type":"Group","children":[{"type":"Button","AXLabel":"one"}]},
      {"type":"Button","AXLabel":"two","children":[]}]}])";
  auto elements = parseUiElements(out);
  ASSERT_TRUE(elements);
  std::vector<std::string> order;
  for (const auto& e : *elements) order.push_back(*e.type + ":" + e.label.value_or("-"));
  EXPECT_EQ(order,
            (std::vector<std::string>{"Application:app", "Group:-", "Button:one", "Button:two"}));
}

TEST_F(UiTreeTest, RefusesOutputThatIsNoListOfElements) {
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += R"([{"children":)";
  const std::string cases[] = {"",    "No target with udid X", R"({"type":"Button"})",
                               "[1]", R"([{"children":{}}])",  "[] trailing",
                               deep};
  for (const auto& c : cases) EXPECT_FALSE(parseUiElements(c)) << c.substr(0, 40);
  EXPECT_TRUE(parseUiElements("[]\n"));
}

TEST_F(UiTreeTest, NormalisesFramesToThePictureAsShown) {
  auto portrait = uiTree({at(0, 0, 393, 852), at(39.3, 85.2, 78.6, 42.6)}, 393, 852);
  EXPECT_FALSE(portrait.landscape);
  EXPECT_EQ(portrait.elements[0].norm, (UiRect{0, 0, 1, 1}));
  EXPECT_EQ(portrait.elements[1].norm, (UiRect{0.1, 0.1, 0.2, 0.05}));
  EXPECT_EQ(portrait.screenWidth(), 393);

  // In landscape the picture is the device turned clockwise: the device's top-left corner is
  // the picture's top-right one, and its left edge the picture's top.
  orientation.store(orientLandscape);
  auto land = uiTree({at(0, 0, 39.3, 85.2)}, 393, 852);
  EXPECT_TRUE(land.landscape);
  EXPECT_EQ(land.elements[0].norm, (UiRect{0.9, 0, 0.1, 0.1}));
  EXPECT_EQ(land.screenWidth(), 852);
  EXPECT_EQ(land.screenHeight(), 393);
}

TEST_F(UiTreeTest, JsonNamesEveryMemberAndNullForAbsentTexts) {
  UiElement e = at(1, 2, 3, 4);
  e.type = "Button";
  e.label = "A";
  auto tree = uiTree({e}, 10, 20);
  EXPECT_EQ(uiJson(tree).dump(),
            R"({"device":{"width":10,"height":20},"orientation":"portrait",)"
            R"("screen":{"width":10,"height":20},"elements":[{"type":"Button","label":"A",)"
            R"("value":null,"identifier":null,"frame":{"x":1.0,"y":2.0,"width":3.0,)"
            R"("height":4.0},"norm":{"x":0.1,"y":0.1,"width":0.3,"height":0.2}}]})");
}

}  // namespace vistrel
