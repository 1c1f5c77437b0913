// Where the finger gesture that the input endpoint follows stands: whether a finger is pressed,
// when its last event came and where it was, and the newest event number ("seq") taken in. The
// hub keeps one for live drag (under hidMu) and one for the tap-or-swipe path (under dnMu); the
// rules that read and change it are input/gesture.h's. A plain value.
#pragma once

#include <chrono>
#include <optional>

namespace vistrel {

struct GestureState {
  bool pressed = false;
  // When the last event of the gesture was played, and at which whole device point.
  std::chrono::steady_clock::time_point lastEventAt{};
  long lastX = 0, lastY = 0;
  // The newest event number taken in, and when.
  std::optional<double> seq;
  std::chrono::steady_clock::time_point seqAt{};
};

}  // namespace vistrel
