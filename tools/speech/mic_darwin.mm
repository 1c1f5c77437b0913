// Mic on AVAudioEngine's input node: the tap's buffers are handed on as interleaved copies.
#include "mic.h"
#include "pcm_darwin.h"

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

  void installTap(uint32_t frames, EachBuffer each) override {
    AVAudioFormat* f = [engine_.inputNode outputFormatForBus:0];
    auto callback = std::make_shared<EachBuffer>(std::move(each));
    [engine_.inputNode installTapOnBus:0
                            bufferSize:frames
                                format:f
                                 block:^(AVAudioPCMBuffer* buffer, AVAudioTime* when) {
                                   (void)when;  // the capture time is not used
                                   if (auto b = fromAVBuffer(buffer)) (*callback)(b);
                                 }];
    tapped_ = true;
  }

  void removeTap() override {
    if (!tapped_) return;
    [engine_.inputNode removeTapOnBus:0];
    tapped_ = false;
  }

  Result<> start() override {
    [engine_ prepare];
    NSError* err = nil;
    if (![engine_ startAndReturnError:&err])
      return fail(err ? err.localizedDescription.UTF8String : "The audio engine did not start.");
    return {};
  }

  bool isRunning() const override { return engine_.isRunning; }
  void stop() override {
    if (engine_.isRunning) [engine_ stop];
  }

 private:
  AVAudioEngine* engine_;
  bool tapped_ = false;
};

}  // namespace

std::unique_ptr<Mic> Mic::create() { return std::make_unique<DarwinMic>(); }
