#include "speech/audio/pcm_darwin.h"

#include <algorithm>

namespace murmelo {
namespace {

bool layoutOf(AVAudioCommonFormat f, SampleLayout& layout) {
  if (f == AVAudioPCMFormatFloat32)
    layout = SampleLayout::float32;
  else if (f == AVAudioPCMFormatInt16)
    layout = SampleLayout::int16;
  else
    return false;
  return true;
}

template <class T>
void interleave(T* const* src, bool interleaved, uint32_t channels, uint32_t frames, T* dst) {
  if (interleaved) {
    std::copy(src[0], src[0] + std::size_t(frames) * channels, dst);
    return;
  }
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) dst[std::size_t(f) * channels + c] = src[c][f];
}

}  // namespace

AVAudioFormat* avFormat(const PcmFormat& format) {
  AVAudioCommonFormat common =
      format.layout == SampleLayout::float32 ? AVAudioPCMFormatFloat32 : AVAudioPCMFormatInt16;
  return [[AVAudioFormat alloc] initWithCommonFormat:common
                                          sampleRate:format.sampleRate
                                            channels:format.channels
                                         interleaved:YES];
}

AVAudioPCMBuffer* toAVBuffer(const PcmBuffer& b) {
  AVAudioFormat* f = avFormat(b.format());
  if (!f) return nil;
  AVAudioPCMBuffer* out = [[AVAudioPCMBuffer alloc] initWithPCMFormat:f
                                                        frameCapacity:b.frameCapacity()];
  if (!out) return nil;
  std::size_t samples = std::size_t(b.frameLength()) * b.format().channels;
  if (b.format().layout == SampleLayout::float32)
    std::copy(b.floats().begin(), b.floats().begin() + samples, out.floatChannelData[0]);
  else
    std::copy(b.int16s().begin(), b.int16s().begin() + samples, out.int16ChannelData[0]);
  out.frameLength = b.frameLength();
  return out;
}

bool copyFromAVBuffer(AVAudioPCMBuffer* b, PcmBuffer& into) {
  SampleLayout layout;
  if (!layoutOf(b.format.commonFormat, layout) || layout != into.format().layout ||
      b.format.channelCount != into.format().channels)
    return false;
  uint32_t frames = std::min<uint32_t>(b.frameLength, into.frameCapacity());
  bool interleaved = b.format.isInterleaved;
  if (layout == SampleLayout::float32)
    interleave(b.floatChannelData, interleaved, into.format().channels, frames,
               into.floats().data());
  else
    interleave(b.int16ChannelData, interleaved, into.format().channels, frames,
               into.int16s().data());
  into.setFrameLength(frames);
  return true;
}

void keepAVBuffer(PcmBuffer& copy, AVAudioPCMBuffer* b) {
  copy.setPlatformBuffer(std::shared_ptr<const void>((__bridge_retained const void*)b,
                                                     [](const void* p) { CFRelease(p); }));
}

AVAudioPCMBuffer* keptAVBuffer(const PcmBuffer& b) {
  return (__bridge AVAudioPCMBuffer*)b.platformBuffer().get();
}

std::shared_ptr<PcmBuffer> fromAVBuffer(AVAudioPCMBuffer* b) {
  SampleLayout layout;
  if (!b || !layoutOf(b.format.commonFormat, layout)) return nullptr;
  auto out = PcmBuffer::create({b.format.sampleRate, b.format.channelCount, layout},
                               std::max<uint32_t>(b.frameLength, 1));
  if (!out || !copyFromAVBuffer(b, *out)) return nullptr;
  return out;
}

}  // namespace murmelo
