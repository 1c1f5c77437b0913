#include "speech/transcript.h"

namespace murmelo {

std::string RunningTranscript::add(const RecognitionResult& result) {
  if (!result.isFinal) return finals_ + result.text;
  finals_ += result.text;
  return finals_;
}

bool ChangeFilter::changed(std::string_view text) {
  if (text == last_) return false;
  last_ = text;
  return true;
}

std::optional<std::string> WholeTranscript::add(const RecognitionResult& piece) {
  std::string whole = running_.add(piece);
  if (!shown_.changed(whole)) return std::nullopt;
  return whole;
}

}  // namespace murmelo
