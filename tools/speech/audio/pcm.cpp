#include "speech/audio/pcm.h"

#include <algorithm>

namespace murmelo {
namespace {
// A tenth of a second of 64 channels at 384 kHz is far below this; a file header that asks for
// more is not audio this program can use.
constexpr uint64_t kMaxSamples = uint64_t{1} << 28;
}  // namespace

std::shared_ptr<PcmBuffer> PcmBuffer::create(const PcmFormat& format, uint32_t capacity) {
  if (!(format.sampleRate > 0) || format.channels == 0 || capacity == 0) return nullptr;
  if (uint64_t{capacity} * format.channels > kMaxSamples) return nullptr;
  return std::shared_ptr<PcmBuffer>(new PcmBuffer(format, capacity));
}

PcmBuffer::PcmBuffer(const PcmFormat& format, uint32_t capacity)
    : format_(format), capacity_(capacity) {
  std::size_t samples = std::size_t{capacity} * format.channels;
  if (format.layout == SampleLayout::float32)
    floats_.resize(samples);
  else
    int16s_.resize(samples);
}

void PcmBuffer::setFrameLength(uint32_t frames) { length_ = std::min(frames, capacity_); }

}  // namespace murmelo
