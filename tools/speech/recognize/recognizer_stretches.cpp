#include "speech/recognize/recognizer_stretches.h"

#include <algorithm>

namespace murmelo {

std::string Stretches::spaced(const std::string& text) const {
  return hadWords_ ? " " + text : text;
}

base::Result<> Stretches::endStretch(std::vector<RecognitionResult>& out) {
  auto text = decoder_.endUtterance();
  if (!text) return std::unexpected(text.error());
  if (!text->empty()) {
    out.push_back({spaced(*text), true});
    hadWords_ = true;
  }
  speaking_ = false;
  sinceRefresh_ = 0;
  shown_.reset();
  return {};
}

base::Result<std::vector<RecognitionResult>> Stretches::push(std::span<const int16_t> samples) {
  std::vector<RecognitionResult> out;
  while (!samples.empty()) {
    const size_t step =
        std::min<size_t>({samples.size(), refresh_ - sinceRefresh_, endCheck_ - sinceCheck_});
    if (auto r = decoder_.process(samples.first(step)); !r) return std::unexpected(r.error());
    samples = samples.subspan(step);
    sinceRefresh_ += static_cast<uint32_t>(step);
    sinceCheck_ += static_cast<uint32_t>(step);
    if (sinceCheck_ == endCheck_) {
      sinceCheck_ = 0;
      const bool inSpeech = decoder_.inSpeech();
      if (inSpeech) speaking_ = true;
      if (speaking_ && !inSpeech) {
        // The decoder heard the stretch end.
        if (auto r = endStretch(out); !r) return std::unexpected(r.error());
        continue;
      }
    }
    if (sinceRefresh_ < refresh_) continue;
    sinceRefresh_ = 0;
    if (std::string hyp = decoder_.hypothesis(); !hyp.empty() && shown_.changed(hyp))
      out.push_back({spaced(hyp), false});
  }
  return out;
}

base::Result<std::vector<RecognitionResult>> Stretches::finish() {
  std::vector<RecognitionResult> out;
  if (auto r = endStretch(out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace murmelo
