#include "vistrel/agent/element_lookup.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

UiElement element(const char* type, std::optional<std::string> label,
                  std::optional<std::string> identifier, double x = 10, double y = 20) {
  UiElement e;
  e.type = type;
  e.label = std::move(label);
  e.identifier = std::move(identifier);
  e.frame = {x, y, 62, 62};
  return e;
}

UiTree screen() {
  UiTree t;
  t.width = 393;
  t.height = 852;
  t.elements = {element("Application", "Home screen", std::nullopt, 0, 0),
                element("Button", "Settings", "app-settings"),
                element("Button", "Photos", "app-photos", 100),
                element("Button", "OK", "ok-1", 10, 500),
                element("Button", "OK", "ok-2", 100, 500),
                element("Button", "Message", "compose")};
  return t;
}

}  // namespace

TEST(ElementLookup, FindsTheOneElementWithTheText) {
  auto byLabel = findElement(screen(), ElementKey::Label, "Photos");
  ASSERT_TRUE(byLabel.element);
  EXPECT_EQ(byLabel.element->identifier, "app-photos");
  auto byId = findElement(screen(), ElementKey::Identifier, "ok-2");
  ASSERT_TRUE(byId.element);
  EXPECT_EQ(byId.element->frame.x, 100);
}

TEST(ElementLookup, AMissOrATieNamesWhatCameClose) {
  struct Case {
    ElementKey key;
    const char* wanted;
    const char* problem;
  } cases[] = {
      {ElementKey::Label, "OK",
       "2 elements have the label \"OK\"; tap one by its position (tap) or by another text that "
       "is its own:\n  Button \"OK\" (identifier \"ok-1\") at 10,500 62x62\n"
       "  Button \"OK\" (identifier \"ok-2\") at 100,500 62x62"},
      {ElementKey::Label, "settings",
       "no element has the label \"settings\"; close:\n"
       "  Button \"Settings\" (identifier \"app-settings\") at 10,20 62x62"},
      {ElementKey::Label, "Photo",
       "no element has the label \"Photo\"; close:\n"
       "  Button \"Photos\" (identifier \"app-photos\") at 100,20 62x62"},
      {ElementKey::Label, "Mesage",
       "no element has the label \"Mesage\"; close:\n"
       "  Button \"Message\" (identifier \"compose\") at 10,20 62x62"},
      {ElementKey::Label, "Weather",
       "no element has the label \"Weather\"; the labels on the screen: \"Home screen\", "
       "\"Settings\", \"Photos\", \"OK\", \"Message\""},
      {ElementKey::Identifier, "app-mail",
       "no element has the identifier \"app-mail\"; the identifiers on the screen: "
       "\"app-settings\", \"app-photos\", \"ok-1\", \"ok-2\", \"compose\""},
  };
  for (const auto& c : cases) {
    auto m = findElement(screen(), c.key, c.wanted);
    EXPECT_FALSE(m.element) << c.wanted;
    EXPECT_EQ(m.problem, c.problem);
  }
  EXPECT_EQ(findElement(UiTree{}, ElementKey::Label, "A").problem,
            "no element has the label \"A\"; no element on the screen has a label");
}

}  // namespace vistrel
