// The platform's recognition on macOS. The analyzer's SpeechTranscriber is reachable from Swift
// only, so the analyzer is reported unavailable and the legacy recognizer (SFSpeechRecognizer)
// serves; a locale's recognizer is whatever the framework lists and reports available.
#import <Speech/Speech.h>

#include "speech/recognize/recognizer.h"
#include "speech/recognize/recognizer_darwin.h"
#include "speech/recognize/recognizer_locale_darwin.h"

namespace murmelo {
namespace {

class DarwinRecognition final : public RecognitionPlatform {
 public:
  bool analyzerAvailable() override { return false; }
  bool legacyRecognizerAvailable(const std::string& locale) override {
    SFSpeechRecognizer* r = recognizerFor(locale);
    return r != nil && r.isAvailable;
  }
  AnalyzerPlatform& analyzer() override { return darwinAnalyzer(); }
  LegacyPlatform& legacy() override { return darwinLegacy(); }
};

}  // namespace

std::shared_ptr<RecognitionPlatform> platformRecognition() {
  return std::make_shared<DarwinRecognition>();
}

}  // namespace murmelo
