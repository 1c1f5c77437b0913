// The end-of-speech rule of a listening session. It looks only at the transcript, never at the
// audio: speech must show up within `wait`, then `silence` without a transcript change ends the
// session, and `maxSeconds` ends it in any case. Times are passed in, so the rule runs on any
// clock. Main thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace murmelo {

class EndOfSpeech {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { end, nothing };

  // The session clock starts at `now`.
  EndOfSpeech(double silence, double wait, double maxSeconds, Clock::time_point now)
      : silence_(silence), wait_(wait), maxSeconds_(maxSeconds), started_(now), lastChange_(now) {}

  // The transcript changed to `transcript` at `now`; it counts as heard when it is not blank.
  void changed(std::string_view transcript, Clock::time_point now);
  // "end" (speech was heard and is over, or time is up after speech), "nothing" (no speech in
  // time), or no verdict yet.
  std::optional<Verdict> check(Clock::time_point now) const;

  bool heard() const { return heard_; }

 private:
  double silence_, wait_, maxSeconds_;
  Clock::time_point started_, lastChange_;
  bool heard_ = false;
};

}  // namespace murmelo
