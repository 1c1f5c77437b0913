#include "speech/speak/speak.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "speech/events.h"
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

TextRange utf16Range(std::string_view text, std::int64_t first, std::int64_t count) {
  TextRange r;
  std::int64_t units = 0, point = 1;
  bool inside = false;
  for (std::size_t i = 0; i <= text.size(); ++point) {
    if (point == first) {
      r.start = units;
      inside = true;
    }
    if (inside && point == first + count) break;
    if (i == text.size()) break;
    base::Decoded c = base::decodeAt(text, i, base::Malformed::byte);
    units += static_cast<std::int64_t>(base::utf16Units(c.value));
    i += c.length;
  }
  if (!inside) r.start = units;
  r.length = units - r.start;
  return r;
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
