// The legacy engine's recognizer on macOS: SFSpeechRecognizer with one audio-buffer recognition
// request, fed the source's own buffers. The result handler runs on a queue of the framework's
// choosing; the engine posts its work to the main thread.
#import <Speech/Speech.h>

#include "speech/audio/pcm_darwin.h"
#include "speech/recognize/legacy.h"
#include "speech/recognize/recognizer_darwin.h"
#include "speech/recognize/recognizer_locale_darwin.h"
#include "speech/text_darwin.h"

namespace murmelo {
namespace {

class DarwinTask final : public LegacyTask {
 public:
  DarwinTask(SFSpeechAudioBufferRecognitionRequest* request, SFSpeechRecognitionTask* task)
      : request_(request), task_(task) {}
  void append(const PcmRef& buffer) override {
    // The request may be appended to from the capture thread. The microphone's buffers go in as
    // the tap delivered them; only buffers made here are copied into a new one.
    AVAudioPCMBuffer* b = keptAVBuffer(*buffer);
    if (b == nil) b = toAVBuffer(*buffer);
    if (b != nil) [request_ appendAudioPCMBuffer:b];
  }
  void endAudio() override { [request_ endAudio]; }
  void cancel() override { [task_ cancel]; }

 private:
  SFSpeechAudioBufferRecognitionRequest* request_;
  SFSpeechRecognitionTask* task_;
};

class DarwinRecognizer final : public LegacyRecognizer {
 public:
  explicit DarwinRecognizer(SFSpeechRecognizer* recognizer) : recognizer_(recognizer) {}
  bool available() override { return recognizer_.isAvailable; }
  bool supportsOnDevice() override { return recognizer_.supportsOnDeviceRecognition; }
  std::shared_ptr<LegacyTask> start(const LegacyRequest& how, LegacyHandler handler) override {
    SFSpeechAudioBufferRecognitionRequest* request =
        [[SFSpeechAudioBufferRecognitionRequest alloc] init];
    request.shouldReportPartialResults = how.partialResults;
    if (how.requireOnDevice) request.requiresOnDeviceRecognition = YES;
    if (@available(macOS 13.0, *)) {
      if (how.punctuation) request.addsPunctuation = YES;
    }
    SFSpeechRecognitionTask* task = [recognizer_
        recognitionTaskWithRequest:request
                     resultHandler:^(SFSpeechRecognitionResult* result, NSError* error) {
                       std::optional<RecognitionResult> r;
                       std::optional<base::Error> e;
                       if (result)
                         r = RecognitionResult{text(result.bestTranscription.formattedString),
                                               static_cast<bool>(result.isFinal)};
                       if (error) e = base::Error{text(error.localizedDescription)};
                       handler(std::move(r), std::move(e));
                     }];
    return std::make_shared<DarwinTask>(request, task);
  }

 private:
  SFSpeechRecognizer* recognizer_;
};

class DarwinLegacy final : public LegacyPlatform {
 public:
  bool authorized() override {
    SFSpeechRecognizerAuthorizationStatus status = [SFSpeechRecognizer authorizationStatus];
    return status == SFSpeechRecognizerAuthorizationStatusAuthorized;
  }
  std::unique_ptr<LegacyRecognizer> recognizer(const std::string& locale) override {
    SFSpeechRecognizer* r = recognizerFor(locale);
    if (!r) return nullptr;
    return std::make_unique<DarwinRecognizer>(r);
  }
  bool punctuationSupported() override {
    if (@available(macOS 13.0, *)) return true;
    return false;
  }
  std::string unavailableMessage() override {
    return "Speech recognition isn't available on this Mac right now.";
  }
};

}  // namespace

LegacyPlatform& darwinLegacy() {
  static DarwinLegacy platform;
  return platform;
}

}  // namespace murmelo
