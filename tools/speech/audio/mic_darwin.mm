// Mic on AVAudioEngine's input node: the tap's buffers are handed on as interleaved copies that
// keep the tap's own buffer too, for consumers that take it as it is (the legacy recognizer).
#include "speech/audio/mic.h"
#include "speech/audio/pcm_darwin.h"
#include "speech/text_darwin.h"

namespace murmelo {
namespace {

class DarwinMic final : public Mic {
 public:
  DarwinMic() : engine_([[AVAudioEngine alloc] init]) {}
  ~DarwinMic() override {
    removeTap();
    stop();
  }

  PcmFormat inputFormat() override {
    AVAudioFormat* f = [engine_.inputNode outputFormatForBus:0];
    return PcmFormat{f.sampleRate, f.channelCount, SampleLayout::float32};
  }

  // A tap that cannot be installed is reported by start, which the caller runs next.
  void installTap(uint32_t frames, EachBuffer each) override {
    AVAudioFormat* f = [engine_.inputNode outputFormatForBus:0];
    auto callback = std::make_shared<EachBuffer>(std::move(each));
    AVAudioNodeTapBlock tap = ^(AVAudioPCMBuffer* buffer, AVAudioTime* when) {
      (void)when;  // the capture time is not used
      auto b = fromAVBuffer(buffer);
      if (!b) return;
      keepAVBuffer(*b, buffer);
      (*callback)(b);
    };
    AVAudioFrameCount size = tapFrames(frames, f.sampleRate);
    tapError_.clear();
#if defined(__MAC_OS_X_VERSION_MAX_ALLOWED) && __MAC_OS_X_VERSION_MAX_ALLOWED >= 270000
    if (@available(macOS 27.0, *)) {
      NSError* err = nil;
      if (![engine_.inputNode installTapOnBus:0 bufferSize:size format:f error:&err block:tap]) {
        tapError_ = err != nil ? text(err.localizedDescription) : std::string();
        if (tapError_.empty()) tapError_ = "The microphone tap could not be installed.";
        return;
      }
      tapped_ = true;
      return;
    }
#endif
    [engine_.inputNode installTapOnBus:0 bufferSize:size format:f block:tap];
    tapped_ = true;
  }

  void removeTap() override {
    if (!tapped_) return;
    [engine_.inputNode removeTapOnBus:0];
    tapped_ = false;
  }

  base::Result<> start() override {
    if (!tapError_.empty()) return base::fail(tapError_);
    [engine_ prepare];
    NSError* err = nil;
    if (![engine_ startAndReturnError:&err]) {
      std::string why = err != nil ? text(err.localizedDescription) : std::string();
      return base::fail(why.empty() ? "The audio engine did not start." : why);
    }
    return {};
  }

  bool isRunning() const override { return engine_.isRunning; }
  void stop() override {
    if (engine_.isRunning) [engine_ stop];
  }

 private:
  AVAudioEngine* engine_;
  bool tapped_ = false;
  std::string tapError_;
};

}  // namespace

std::unique_ptr<Mic> Mic::create() { return std::make_unique<DarwinMic>(); }

}  // namespace murmelo
