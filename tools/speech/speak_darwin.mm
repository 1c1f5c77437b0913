// The `Speaker` on macOS: AVSpeechSynthesizer speaks aloud and reports each word through its
// delegate, or renders into buffers that AVAudioFile writes in the buffers' own format. The
// callbacks arrive one at a time on the synthesizer's threads and end the process.
#import <AVFAudio/AVFAudio.h>
#import <Foundation/Foundation.h>

#include "events.h"
#include "speak.h"

@interface MurmeloSpeechDelegate : NSObject <AVSpeechSynthesizerDelegate>
@end

@implementation MurmeloSpeechDelegate
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didStartSpeechUtterance:(AVSpeechUtterance*)utterance {
  murmelo::emit({{"type", "start"}});
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    willSpeakRangeOfSpeechString:(NSRange)range
                       utterance:(AVSpeechUtterance*)utterance {
  murmelo::emit({{"type", "word"},
                 {"start", static_cast<long long>(range.location)},
                 {"length", static_cast<long long>(range.length)}});
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didFinishSpeechUtterance:(AVSpeechUtterance*)utterance {
  murmelo::emitAndExit({{"type", "done"}}, murmelo::exitOk);
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didCancelSpeechUtterance:(AVSpeechUtterance*)utterance {
  murmelo::emitAndExit({{"type", "done"}}, murmelo::exitOk);
}
@end

namespace murmelo {
namespace {

struct Buffer {
  AVAudioPCMBuffer* pcm;
  std::int64_t frames() const { return pcm.frameLength; }
};

struct AudioFile {
  AVAudioFile* file;
  Result<> write(const Buffer& b) {
    NSError* error = nil;
    if (![file writeFromBuffer:b.pcm error:&error]) return ::fail(error.localizedDescription.UTF8String);
    return {};
  }
  // AVAudioFile completes the file when it is released.
  Result<> close() {
    file = nil;
    return {};
  }
};

Result<std::unique_ptr<AudioFile>> createFile(const std::string& path, const Buffer& first) {
  NSURL* url = [NSURL fileURLWithPath:[NSString stringWithUTF8String:path.c_str()]];
  AVAudioFormat* format = first.pcm.format;
  NSError* error = nil;
  AVAudioFile* f = [[AVAudioFile alloc] initForWriting:url
                                              settings:format.settings
                                          commonFormat:format.commonFormat
                                           interleaved:format.isInterleaved
                                                 error:&error];
  if (f == nil) return ::fail(error.localizedDescription.UTF8String);
  return std::make_unique<AudioFile>(AudioFile{f});
}

class Speaker {
 public:
  explicit Speaker(SpeakRequest req)
      : req_(std::move(req)), synth_([[AVSpeechSynthesizer alloc] init]), render_(req_.outPath, createFile) {}

  void start() {
    AVSpeechUtterance* u = [AVSpeechUtterance speechUtteranceWithString:[NSString stringWithUTF8String:req_.text.c_str()]];
    AVSpeechSynthesisVoice* voice =
        [AVSpeechSynthesisVoice voiceWithLanguage:[NSString stringWithUTF8String:req_.voiceLanguage.c_str()]];
    if (voice == nil) voice = [AVSpeechSynthesisVoice voiceWithLanguage:@"en-US"];
    if (voice != nil) u.voice = voice;
    u.rate = clampRate(req_.rate, AVSpeechUtteranceMinimumSpeechRate, AVSpeechUtteranceMaximumSpeechRate);
    if (req_.outPath.empty()) {
      delegate_ = [[MurmeloSpeechDelegate alloc] init];
      synth_.delegate = delegate_;
      [synth_ speakUtterance:u];
      return;
    }
    Speaker* speaker = this;  // kept alive in `keep` for the life of the process
    [synth_ writeUtterance:u
          toBufferCallback:^(AVAudioBuffer* buffer) {
            if (![buffer isKindOfClass:[AVAudioPCMBuffer class]]) return;
            applyFileStep(speaker->render_.onBuffer(Buffer{(AVAudioPCMBuffer*)buffer}));
          }];
  }

 private:
  SpeakRequest req_;
  AVSpeechSynthesizer* synth_;
  MurmeloSpeechDelegate* delegate_ = nil;
  FileRender<Buffer, AudioFile> render_;
};

}  // namespace

std::shared_ptr<void> startSpeaking(SpeakRequest req) {
  auto speaker = std::make_shared<Speaker>(std::move(req));
  speaker->start();
  return speaker;
}

}  // namespace murmelo
