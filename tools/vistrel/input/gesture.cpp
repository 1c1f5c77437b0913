#include "vistrel/input/gesture.h"

namespace vistrel {

GestureVerdict admitGesture(GestureState& state, std::string_view action, std::optional<double> seq,
                            std::chrono::steady_clock::time_point now) {
  if (seq && state.seq && *seq <= *state.seq && now - state.seqAt < kSeqWindow)
    return GestureVerdict::stale;
  if (seq) {
    state.seq = seq;
    state.seqAt = now;
  }
  if (action == "down") {
    state.pressed = true;
    return GestureVerdict::play;
  }
  if (!state.pressed) return GestureVerdict::unpressed;
  if (action == "up") state.pressed = false;
  return GestureVerdict::play;
}

void recordPlayed(GestureState& state, long x, long y, std::chrono::steady_clock::time_point now) {
  state.lastX = x;
  state.lastY = y;
  state.lastEventAt = now;
}

}  // namespace vistrel
