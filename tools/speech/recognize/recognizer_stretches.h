// The recognizer's stretches of speech: a continuous decoder fed 16-bit mono audio reports, for
// the stretch being spoken, its hypothesis as a volatile piece (refreshed at most every 100 ms of
// audio, and only when it changed), and when the decoder hears the stretch end (looked at every
// kEndCheckSamples) or the audio ends
// the stretch's last hypothesis as a final piece. Pieces carry their own spacing: every stretch
// after the first that had words begins with a space, so the pieces join into one transcript.
// Used by one thread at a time (the recognizer's worker); `process` runs the decoder and so takes
// roughly real time's fraction of the audio it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "speech/transcript.h"

namespace murmelo {

// One continuous decoder (PocketSphinx here): an utterance begins with the first audio after the
// previous one ended.
class SpeechDecoder {
 public:
  virtual ~SpeechDecoder() = default;
  virtual base::Result<> process(std::span<const int16_t> samples) = 0;
  // Whether the audio processed so far ends in speech.
  virtual bool inSpeech() = 0;
  // The best hypothesis of the open utterance so far ("" when none).
  virtual std::string hypothesis() = 0;
  // Ends the open utterance; its final hypothesis ("" when none, or no utterance is open).
  virtual base::Result<std::string> endUtterance() = 0;
};

// How often the decoder's end of speech is looked at: every 2048 samples from the start of the
// audio, as PocketSphinx's own continuous decoder reads its input, so that stretches end where its
// utterances end (the same transcript, for the same decoding work).
inline constexpr uint32_t kEndCheckSamples = 2048;

class Stretches {
 public:
  Stretches(SpeechDecoder& decoder, uint32_t sampleRate, uint32_t endCheck = kEndCheckSamples)
      : decoder_(decoder), refresh_(sampleRate / 10), endCheck_(endCheck) {}

  // Decodes `samples` in 100 ms steps; the pieces they produced, in order.
  base::Result<std::vector<RecognitionResult>> push(std::span<const int16_t> samples);
  // The audio ended: the open stretch as a final piece, if it has words.
  base::Result<std::vector<RecognitionResult>> finish();

 private:
  base::Result<> endStretch(std::vector<RecognitionResult>& out);
  std::string spaced(const std::string& text) const;

  SpeechDecoder& decoder_;
  uint32_t refresh_;
  uint32_t endCheck_;
  uint32_t sinceRefresh_ = 0;
  uint32_t sinceCheck_ = 0;
  bool speaking_ = false;
  bool hadWords_ = false;
  ChangeFilter shown_;
};

}  // namespace murmelo
