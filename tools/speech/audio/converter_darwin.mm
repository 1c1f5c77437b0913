// The platform converter on AVAudioConverter, between interleaved formats. The input block hands
// over the one buffer and then reports "no data now", never the end of the stream, so the
// converter keeps its state for the next buffer.
#include "speech/audio/converter.h"
#include "speech/audio/pcm_darwin.h"

namespace murmelo {
namespace {

class DarwinConverter final : public PlatformConverter {
 public:
  DarwinConverter(const PcmFormat& in, AVAudioFormat* outFormat, AVAudioConverter* conv)
      : in_(in), outFormat_(outFormat), conv_(conv) {}

  const PcmFormat& inputFormat() const override { return in_; }

  bool convert(const PcmBuffer& in, PcmBuffer& out) override {
    AVAudioPCMBuffer* input = toAVBuffer(in);
    AVAudioPCMBuffer* output = [[AVAudioPCMBuffer alloc] initWithPCMFormat:outFormat_
                                                             frameCapacity:out.frameCapacity()];
    if (!input || !output) return false;
    __block BOOL given = NO;
    NSError* err = nil;
    AVAudioConverterOutputStatus status =
        [conv_ convertToBuffer:output
                         error:&err
            withInputFromBlock:^AVAudioBuffer*(AVAudioPacketCount count,
                                               AVAudioConverterInputStatus* s) {
              (void)count;
              if (given) {
                *s = AVAudioConverterInputStatus_NoDataNow;
                return nil;
              }
              given = YES;
              *s = AVAudioConverterInputStatus_HaveData;
              return input;
            }];
    if (err || status == AVAudioConverterOutputStatus_Error) return false;
    return copyFromAVBuffer(output, out);
  }

 private:
  PcmFormat in_;
  AVAudioFormat* outFormat_;
  AVAudioConverter* conv_;
};

}  // namespace

std::unique_ptr<PlatformConverter> PlatformConverter::create(const PcmFormat& input,
                                                             const PcmFormat& output) {
  AVAudioFormat* inFormat = avFormat(input);
  AVAudioFormat* outFormat = avFormat(output);
  if (!inFormat || !outFormat) return nullptr;
  AVAudioConverter* conv = [[AVAudioConverter alloc] initFromFormat:inFormat toFormat:outFormat];
  if (!conv) return nullptr;
  return std::make_unique<DarwinConverter>(input, outFormat, conv);
}

}  // namespace murmelo
