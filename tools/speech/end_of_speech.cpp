#include "speech/end_of_speech.h"

#include "speech/listener_text.h"

namespace murmelo {
namespace {
double seconds(EndOfSpeech::Clock::duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

void EndOfSpeech::changed(std::string_view transcript, Clock::time_point now) {
  if (!trimBlanks(transcript).empty()) heard_ = true;
  lastChange_ = now;
}

std::optional<EndOfSpeech::Verdict> EndOfSpeech::check(Clock::time_point now) const {
  double elapsed = seconds(now - started_);
  if (elapsed > maxSeconds_) return heard_ ? Verdict::end : Verdict::nothing;
  if (heard_) {
    if (seconds(now - lastChange_) > silence_) return Verdict::end;
    return std::nullopt;
  }
  if (elapsed > wait_) return Verdict::nothing;
  return std::nullopt;
}

}  // namespace murmelo
