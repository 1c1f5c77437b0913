#include "vistrel/input/gesture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vistrel {
namespace {

using namespace std::chrono_literals;
using V = GestureVerdict;

struct Event {
  const char* action;
  std::optional<double> seq;
  std::chrono::milliseconds at;
  GestureVerdict want;
};

TEST(Gesture, MovesAndLiftsNeedAPressAndStaleNumbersAreDropped) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool pressedAfter;
  } cases[] = {
      {"a gesture",
       {{"down", {}, 0ms, V::play}, {"move", {}, 10ms, V::play}, {"up", {}, 20ms, V::play}},
       false},
      {"a move and a lift with no press",
       {{"move", {}, 0ms, V::unpressed}, {"up", {}, 10ms, V::unpressed}},
       false},
      {"a lift after the lift",
       {{"down", 1, 0ms, V::play}, {"up", 2, 10ms, V::play}, {"up", 3, 20ms, V::unpressed}},
       false},
      // The move sent before the lift comes after it: it would leave the finger at the move.
      {"a move after its lift",
       {{"down", 1, 0ms, V::play}, {"up", 3, 10ms, V::play}, {"move", 2, 20ms, V::stale}},
       false},
      // The lift comes first: its press, when it comes, must not hold the finger down.
      {"a lift before its press",
       {{"up", 2, 0ms, V::unpressed}, {"down", 1, 10ms, V::stale}},
       false},
      {"the same event twice", {{"down", 1, 0ms, V::play}, {"down", 1, 10ms, V::stale}}, true},
      // A page loaded again numbers afresh: heard once the window has passed.
      {"numbers begun anew",
       {{"down", 900, 0ms, V::play},
        {"up", 901, 10ms, V::play},
        {"down", 1, 500ms, V::stale},
        {"down", 2, 2020ms, V::play}},
       true},
      // Events without numbers are never stale, among numbered ones too.
      {"unnumbered",
       {{"down", 5, 0ms, V::play},
        {"move", {}, 10ms, V::play},
        {"up", {}, 20ms, V::play},
        {"down", {}, 30ms, V::play}},
       true},
      {"a press while pressed",
       {{"down", {}, 0ms, V::play}, {"down", {}, 10ms, V::play}, {"move", {}, 20ms, V::play}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GestureState s;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& e : c.events)
      EXPECT_EQ(admitGesture(s, e.action, e.seq, t0 + e.at), e.want) << e.action;
    EXPECT_EQ(s.pressed, c.pressedAfter);
  }
}

}  // namespace
}  // namespace vistrel
