// The PocketSphinx decoder: one continuous decoder with a model, fed 16 kHz mono 16-bit audio,
// as the SpeechDecoder the recognizer's stretches run on. The library's own log is silenced (this
// program writes nothing to standard error but its usage line). One thread at a time; loading the
// model takes a moment and `process` does the decoding, so both belong on a worker thread.
#pragma once

#include <memory>

#include "speech/recognize/legacy.h"
#include "speech/recognize/recognizer_model.h"
#include "speech/recognize/recognizer_stretches.h"

struct ps_decoder_s;

namespace murmelo {

class SphinxDecoder : public SpeechDecoder {
 public:
  // The decoder with `model` loaded, or why it could not be made (code kModelNotLoaded when the
  // model would not load). A model so broken that the library would end the process, while it
  // loads or later while it decodes, ends it with "failed" naming the model's folder, then "end",
  // exit 1.
  static base::Result<std::unique_ptr<SphinxDecoder>> open(const SphinxModel& model);
  // "the speech model in <folder> could not be loaded"
  static std::string loadFailure(const SphinxModel& model);
  ~SphinxDecoder() override;

  base::Result<> process(std::span<const int16_t> samples) override;
  bool inSpeech() override;
  std::string hypothesis() override;
  base::Result<std::string> endUtterance() override;

 private:
  class CrashGuard;
  SphinxDecoder(ps_decoder_s* ps, std::unique_ptr<CrashGuard> guard);
  ps_decoder_s* ps_;
  std::unique_ptr<CrashGuard> guard_;  // the failure lines, while the decoder lives
  bool open_ = false;
};

}  // namespace murmelo
