#include "capture/select.h"

#include <gtest/gtest.h>

namespace lenstrap {
namespace {

// A window system that answers with a fixed on-screen list and counts how often it is asked.
struct FixedServer : WindowSystem {
  std::vector<ServerWindow> list;
  int asked = 0;
  std::vector<ServerWindow> onScreenWindows() override {
    ++asked;
    return list;
  }
  void shareableContent(std::function<void(ContentAnswer)>) override {}
};

ServerWindow listed(std::int64_t number) {
  ServerWindow e;
  e.number = number;
  return e;
}

Window win(std::uint32_t id, std::optional<std::string> app, std::optional<std::string> title,
           double w = 400, double h = 300, std::string bundle = "") {
  Window x;
  x.windowID = id;
  x.title = std::move(title);
  x.frame = {0, 0, w, h};
  if (app) x.owningApplication = OwningApp{*app, std::move(bundle)};
  return x;
}

Settings with(std::string device, std::string app, std::string id) {
  Settings s;
  s.deviceName = std::move(device);
  s.appName = std::move(app);
  s.windowIDArg = std::move(id);
  return s;
}

std::optional<std::uint32_t> chosen(const Selection& s) {
  return s.window ? std::optional(s.window->windowID) : std::nullopt;
}

TEST(PickWindow, WindowIDMode) {
  ShareableContent c{{win(7, "Other", "x"), win(42, "Simulator", "iPhone"), win(42, "Dup", "d")}};
  FixedServer server;
  // Takes precedence over --app and --device; the first window of the number wins.
  auto s = pickWindow(c, with("iPhone", "Simulator", "+42"), server);
  EXPECT_EQ(chosen(s), 42u);
  EXPECT_EQ(s.window->owningApplication->applicationName, "Simulator");

  s = pickWindow(c, with("", "", "-0"), server);
  EXPECT_FALSE(s.window);
  EXPECT_EQ(s.message, "no on-screen window with id 0");
  s = pickWindow(c, with("", "", "+0099"), server);
  EXPECT_EQ(s.message, "no on-screen window with id 99");

  for (std::string bad : {"4294967296", "-1", "abc", " 7"}) {
    s = pickWindow(c, with("", "Simulator", bad), server);
    EXPECT_FALSE(s.window) << bad;
    EXPECT_EQ(s.message, "bad --window-id " + bad);
  }
  EXPECT_EQ(server.asked, 0);  // only application mode needs the z-order
}

TEST(PickWindow, SimulatorMode) {
  ShareableContent c{{win(1, "Simulator", ""), win(2, "simulator", "iPhone 15 - iOS 17"),
                      win(3, std::nullopt, "iPhone 15 - iOS 17"), win(4, "Simulator", std::nullopt),
                      win(5, "Simulator", "iPad Air - iOS 17", 20, 20, "com.apple.iphonesimulator"),
                      win(6, "Simulator", "iPhone 15 \u2013 iOS 17"),
                      win(7, "Simulator", "iPhone 15 Pro \u2013 iOS 17")}};
  FixedServer server;
  // Empty and absent titles, other letter cases and missing owners never count; size does not.
  EXPECT_EQ(chosen(pickWindow(c, with("", "", ""), server)), 5u);
  EXPECT_EQ(chosen(pickWindow(c, with("iPhone 15", "", ""), server)),
            6u);  // the first that matches
  EXPECT_EQ(chosen(pickWindow(c, with("iPhone 15 Pro", "", ""), server)), 7u);
  EXPECT_EQ(chosen(pickWindow(c, with("iphone 15", "", ""), server)), 5u);  // case-sensitive
  EXPECT_EQ(chosen(pickWindow(c, with("Pixel", "", ""), server)), 5u);      // not an error

  auto none = pickWindow(ShareableContent{{win(1, "Simulator", ""), win(2, "Finder", "x")}},
                         with("iPhone", "", ""), server);
  EXPECT_FALSE(none.window);
  EXPECT_EQ(none.message, "no Simulator window found (open the simulator first).");
  EXPECT_EQ(server.asked, 0);
}

TEST(PickWindow, ApplicationMode) {
  FixedServer server;
  // 10 is listed twice, and its later position counts; -1 and 2^32 are no window numbers.
  server.list = {listed(30), listed(10),         listed(99), listed(20),
                 listed(-1), listed(4294967296), listed(10)};
  Window small = win(40, "Simulator", "narrow", 39, 500);
  Window layered = win(41, "Simulator", "menu");
  layered.windowLayer = 25;
  ShareableContent c{{win(5, "Simulator", "unlisted"), small, layered, win(10, "Simulator", "back"),
                      win(20, "Simulator", "middle"), win(30, "Other", "front", 400, 300, "org.x"),
                      win(31, std::nullopt, "ownerless")}};

  auto s = pickWindow(c, with("ignored", "simulator", ""), server);
  EXPECT_EQ(chosen(s), 20u);  // nearer the front than 10; 40 is too narrow, 41 off layer 0
  EXPECT_EQ(server.asked, 1);
  EXPECT_EQ(chosen(pickWindow(c, with("", "ORG.X", ""), server)), 30u);  // bundle id, any case

  ShareableContent unlisted{{win(5, "Simulator", "a"), win(6, "Simulator", "b")}};
  EXPECT_EQ(chosen(pickWindow(unlisted, with("", "Simulator", ""), server)), 5u);

  auto none = pickWindow(ShareableContent{{small, layered}}, with("", "Simulator", ""), server);
  EXPECT_FALSE(none.window);
  EXPECT_EQ(none.message, "no on-screen window for app \"Simulator\"");
}

TEST(AppWindows, FiltersAndStableOrder) {
  ZOrder order = zOrder({listed(3), listed(1)});
  EXPECT_EQ(order, (ZOrder{{3, 0}, {1, 1}}));
  Window square = win(8, "A", "t", 40, 40);
  Window flat = win(9, "A", "t", 400, 39);
  ShareableContent c{{win(7, "A", "u1"), square, flat, win(1, "B", "l1"), win(6, "A", "u2"),
                      win(3, "A", "l0"), win(2, std::nullopt, "x")}};
  std::vector<std::uint32_t> ids;
  for (const auto& w : appWindows(c, order)) ids.push_back(w.windowID);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 1, 7, 8, 6}));
}

TEST(MatchesApp, NameOrBundleIgnoringCase) {
  Window w = win(1, "Simulator", "t", 400, 300, "com.apple.iphonesimulator");
  EXPECT_TRUE(matchesApp(w, "SIMULATOR"));
  EXPECT_TRUE(matchesApp(w, "Com.Apple.iPhoneSimulator"));
  EXPECT_FALSE(matchesApp(w, "Simulat"));
  EXPECT_FALSE(matchesApp(win(1, std::nullopt, "t"), ""));

  // Letter case beyond ASCII folds as Unicode's simple folding does, one character for one.
  struct Case {
    const char* app;
    const char* name;
    bool matches;
  } cases[] = {
      {"Caf\u00e9", "CAF\u00c9", true},
      {"\u03a3\u03af\u03c3\u03c5\u03c6\u03bf\u03c2", "\u03c3\u038a\u03a3\u03a5\u03a6\u039f\u03a3",
       true},  // a final sigma
      {"\u0100pp\u1e9e", "\u0101PP\u00df", true},
      {"\u212aelvin", "kelvin", true},         // the Kelvin sign folds to k
      {"\u13a0\u13a1", "\uab70\uab71", true},  // Cherokee
      {"Stra\u00dfe", "STRASSE", false},       // full folding only
      {"caf\xff", "CAF\xff", true},            // bytes that are not UTF-8 stay
      {"caf\xff", "caf\xfe", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matchesApp(win(1, c.app, "t"), c.name), c.matches) << c.name;
}

}  // namespace
}  // namespace lenstrap
