// espeak-ng as this program's synthesizer: voices, rate, and synthesis of one text into 16-bit
// mono PCM chunks at the synthesizer's own sample rate, with the word marks that fall in them.
// espeak-ng keeps process-wide state, so there is one synthesizer per process; call it from one
// thread at a time. `synthesize` blocks until the whole text is rendered (or the chunk callback
// stops it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "speech/speak/speak.h"

namespace murmelo {

// A word of the text: where it begins in the audio and where it is in the text (1-based code
// points, as espeak-ng counts).
struct WordMark {
  std::int64_t frame = 0;
  std::int64_t textPosition = 0;
  std::int64_t textLength = 0;
};

class EspeakSynth {
 public:
  // Takes `samples`, `frames` and the words reported with them; returns false to stop synthesis.
  using Chunk = std::function<bool(const std::int16_t* samples, int frames,
                                   const std::vector<WordMark>& words)>;

  static base::Result<std::unique_ptr<EspeakSynth>> create();
  ~EspeakSynth();

  int sampleRate() const { return sampleRate_; }
  std::vector<VoiceInfo> voices() const;
  base::Result<> setVoice(const std::string& name);
  base::Result<> setWordsPerMinute(int wpm);
  // Renders the UTF-8 `text`, calling `chunk` for every piece of audio in order, on this thread.
  base::Result<> synthesize(const std::string& text, const Chunk& chunk);

 private:
  explicit EspeakSynth(int rate) : sampleRate_(rate) {}
  int sampleRate_;
};

}  // namespace murmelo
