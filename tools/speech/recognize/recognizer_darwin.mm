// The platform's recognition on macOS. The analyzer is available when the Swift layer's
// SpeechTranscriber reports itself available (macOS 26 and later, in a build with that layer),
// asked once, when the session's recognition is made; a locale's legacy recognizer
// (SFSpeechRecognizer) is whatever the framework lists and reports available.
#import <Speech/Speech.h>

#include "speech/recognize/analyzer_boundary_darwin.h"
#include "speech/recognize/recognizer.h"
#include "speech/recognize/recognizer_darwin.h"
#include "speech/recognize/recognizer_locale_darwin.h"

namespace murmelo {
namespace {

class DarwinRecognition final : public RecognitionPlatform {
 public:
  bool analyzerAvailable() override { return analyzerAvailable_; }
  bool legacyRecognizerAvailable(const std::string& locale) override {
    SFSpeechRecognizer* r = recognizerFor(locale);
    return r != nil && r.isAvailable;
  }
  AnalyzerPlatform& analyzer() override { return *analyzer_; }
  LegacyPlatform& legacy() override { return darwinLegacy(); }

 private:
  bool analyzerAvailable_ = murmelo_transcriber_available();
  std::unique_ptr<AnalyzerPlatform> analyzer_ = darwinAnalyzer();
};

}  // namespace

std::shared_ptr<RecognitionPlatform> platformRecognition() {
  return std::make_shared<DarwinRecognition>();
}

}  // namespace murmelo
