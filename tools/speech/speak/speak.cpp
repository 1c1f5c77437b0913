#include "speech/speak/speak.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "speech/events.h"
#include "speech/listener_text.h"
#include "speech/process_exit.h"

namespace murmelo {

std::string voiceLanguage(std::string_view localeId) {
  // "en_US.UTF-8" and "de_DE@euro" name the locale with an encoding or a modifier.
  std::string s(localeId.substr(0, localeId.find_first_of(".@")));
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

float clampRate(float rate, float minimum, float maximum) {
  if (std::isnan(rate)) return maximum;
  return std::max(std::min(rate, maximum), minimum);
}

void applyFileStep(const FileStep& step) {
  if (step.started) emit({{"type", "start"}});
  if (!step.error.empty()) exitWithError("failed", step.error);
  if (step.exitStatus) emitAndExit({{"type", "done"}, {"frames", step.frames}}, *step.exitStatus);
}

int wordsPerMinute(float clampedRate) {
  constexpr double slowest = 80, normal = 175, fastest = 450;
  double r = clampedRate;
  double wpm = r <= normalRate
                   ? slowest + (normal - slowest) * (r / normalRate)
                   : normal + (fastest - normal) * ((r - normalRate) / (maximumRate - normalRate));
  return static_cast<int>(std::lround(wpm));
}

namespace {

std::optional<std::string> voiceFor(std::string_view language,
                                    const std::vector<VoiceInfo>& voices) {
  std::string want = base::lower(language);
  std::string bare = want.substr(0, want.find('-'));
  for (const std::string& candidate : {want, bare}) {
    for (const auto& v : voices) {
      for (const auto& l : v.languages) {
        if (base::lower(l) == candidate) return v.name;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> chooseVoice(std::string_view language,
                                       const std::vector<VoiceInfo>& voices) {
  if (auto v = voiceFor(language, voices)) return v;
  return voiceFor("en-US", voices);
}

SpokenWords::SpokenWords(std::string_view text) {
  std::int64_t point = 0, units = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size();) {
    base::Decoded d = base::decodeAt(text, i, base::Malformed::byte);
    const char32_t c = d.value;
    ++point;
    const bool apart = isBlank(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F) || base::layoutControl(c);
    if (!apart && !inWord) words_.push_back({point, point, {units, 0}});
    if (!apart) {
      words_.back().last = point;
      words_.back().range.length += static_cast<std::int64_t>(base::utf16Units(c));
    }
    inWord = !apart;
    units += static_cast<std::int64_t>(base::utf16Units(c));
    i += d.length;
  }
}

std::optional<TextRange> SpokenWords::at(std::int64_t position) {
  for (std::size_t w = next_; w < words_.size() && words_[w].first <= position; ++w) {
    if (position <= words_[w].last) {
      next_ = w + 1;
      return words_[w].range;
    }
  }
  return std::nullopt;
}

std::vector<TextRange> WordClock::due(std::int64_t playedFrames) {
  std::vector<TextRange> out;
  while (!marks_.empty() && marks_.front().frame <= playedFrames) {
    out.push_back(marks_.front().range);
    marks_.pop_front();
  }
  return out;
}

}  // namespace murmelo
