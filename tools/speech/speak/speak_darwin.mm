// The `Speaker` on macOS: AVSpeechSynthesizer speaks aloud and reports each word through its
// delegate, or renders into buffers that AVAudioFile writes in the buffers' own format. The
// callbacks arrive one at a time on the synthesizer's threads and end the process.
#import <AVFAudio/AVFAudio.h>
#import <Foundation/Foundation.h>

#include "speech/events.h"
#include "speech/exit_status.h"
#include "speech/process_exit.h"
#include "speech/speak/speak.h"
#include "speech/text_darwin.h"

@interface MurmeloSpeechDelegate : NSObject <AVSpeechSynthesizerDelegate>
@end

@implementation MurmeloSpeechDelegate
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    didStartSpeechUtterance:(AVSpeechUtterance*)utterance {
  murmelo::emit({{"type", "start"}});
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    willSpeakRangeOfSpeechString:(NSRange)range
                       utterance:(AVSpeechUtterance*)utterance {
  murmelo::emit({{"type", "word"},
                 {"start", static_cast<long long>(range.location)},
                 {"length", static_cast<long long>(range.length)}});
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    didFinishSpeechUtterance:(AVSpeechUtterance*)utterance {
  murmelo::emitAndExit({{"type", "done"}}, murmelo::exitOk);
}
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    didCancelSpeechUtterance:(AVSpeechUtterance*)utterance {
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
  base::Result<> write(const Buffer& b) {
    NSError* error = nil;
    if (![file writeFromBuffer:b.pcm error:&error]) return base::fail(describe(error));
    return {};
  }
  // Completes the file's header now where AVAudioFile can say so (macOS 15); older systems
  // complete it when the last reference is released, which is here too.
  base::Result<> close() {
    if (@available(macOS 15.0, *)) [file close];
    file = nil;
    return {};
  }
  static std::string describe(NSError* error) {
    std::string d = error != nil ? text(error.localizedDescription) : std::string();
    return d.empty() ? "The file could not be written." : d;
  }
};

// AVAudioFile's messages do not name the file, so `shown` is not needed in them.
base::Result<std::unique_ptr<AudioFile>> createFile(const std::string& path, const std::string&,
                                                    const Buffer& first) {
  NSString* name = nsPath(path);
  if (name == nil) return base::fail("The file name is not UTF-8.");
  NSURL* url = [NSURL fileURLWithPath:name];
  AVAudioFormat* format = first.pcm.format;
  NSError* error = nil;
  AVAudioFile* f = [[AVAudioFile alloc] initForWriting:url
                                              settings:format.settings
                                          commonFormat:format.commonFormat
                                           interleaved:format.isInterleaved
                                                 error:&error];
  if (f == nil) return base::fail(AudioFile::describe(error));
  return std::make_unique<AudioFile>(AudioFile{f});
}

class Speaker {
 public:
  explicit Speaker(SpeakRequest req)
      : req_(std::move(req)),
        synth_([[AVSpeechSynthesizer alloc] init]),
        render_(req_.outPath, createFile) {}

  void start() {
    AVSpeechUtterance* u = [AVSpeechUtterance speechUtteranceWithString:nsText(req_.text)];
    AVSpeechSynthesisVoice* voice =
        [AVSpeechSynthesisVoice voiceWithLanguage:nsText(req_.voiceLanguage)];
    if (voice == nil) voice = [AVSpeechSynthesisVoice voiceWithLanguage:@"en-US"];
    if (voice != nil) u.voice = voice;
    u.rate = clampRate(req_.rate, AVSpeechUtteranceMinimumSpeechRate,
                       AVSpeechUtteranceMaximumSpeechRate);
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
