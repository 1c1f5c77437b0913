// Which events of a finger gesture the input endpoint plays. Events come from clients over
// requests that nothing orders (two connections may deliver a move and a lift the wrong way
// round), and from clients that go away mid-gesture, so:
//   - a move or a lift without a press before it does nothing;
//   - an event may carry a number ("seq" in /input, rising with every event a client sends), and
//     one numbered no higher than an event taken in within the last kSeqWindow is stale and does
//     nothing. Events without a number are never stale; a client that numbers its events anew
//     (a page loaded again) is heard once that window has passed.
// Pure functions on a GestureState that the caller guards; any thread.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "vistrel/hub/gesture_state.h"

namespace vistrel {

// How long a taken-in event number holds back lower ones: far longer than two requests of one
// client are ever reordered by, far shorter than it takes to load a page again and touch it.
inline constexpr auto kSeqWindow = std::chrono::seconds(2);

enum class GestureVerdict {
  play,       // play it; the state has taken it in
  unpressed,  // a move or a lift with no press: nothing (its number is taken in)
  stale,      // numbered below an event taken in already: nothing
};

// Decides on one event ("down", "move" or "up") at `now` and takes it into `state`: a played
// press presses, a played lift lifts; a number is taken in unless the event is stale. The point
// and time of a played event are the caller's to record (recordPlayed).
GestureVerdict admitGesture(GestureState& state, std::string_view action, std::optional<double> seq,
                            std::chrono::steady_clock::time_point now);

// Records that an event at whole device point (x, y) was played at `now`.
void recordPlayed(GestureState& state, long x, long y, std::chrono::steady_clock::time_point now);

}  // namespace vistrel
