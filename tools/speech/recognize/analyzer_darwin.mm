// The analyzer engine's platform on macOS. SpeechAnalyzer, SpeechTranscriber and AssetInventory
// (macOS 26) are Swift-only: no Objective-C interface reaches them, so this layer supports no
// locale, and the engine hands every session to the legacy recognizer (SFSpeechRecognizer) as it
// does for a locale the transcriber does not know. A Swift layer with the same operations is what
// would take its place.
#include "speech/recognize/recognizer_darwin.h"

namespace murmelo {
namespace {

class DarwinAnalyzer final : public AnalyzerPlatform {
 public:
  std::optional<std::string> supportedLocale(const std::string&) override { return std::nullopt; }
  base::Result<bool> needsInstallation(const std::string&) override { return false; }
  base::Result<> install(const std::string&) override { return {}; }
  std::optional<PcmFormat> bestFormat(const std::string&) override { return std::nullopt; }
  std::function<PcmRef(const PcmRef&)> converter(const PcmFormat&) override {
    return [](const PcmRef&) { return PcmRef(); };
  }
  std::unique_ptr<Analysis> analysis(const std::string&, const PcmFormat&) override {
    return nullptr;
  }
  std::string notReadyMessage(const std::string& reason) override {
    return "This Mac couldn't get speech recognition ready: " + reason;
  }
  std::string noFormatMessage() override {
    return "Speech recognition isn't available on this Mac.";
  }
};

}  // namespace

AnalyzerPlatform& darwinAnalyzer() {
  static DarwinAnalyzer platform;
  return platform;
}

}  // namespace murmelo
