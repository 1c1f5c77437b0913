#include "speech/audio/converter.h"

#include <cmath>

namespace murmelo {

uint32_t Converter::outputCapacity(uint32_t inFrames, double inRate, double outRate) {
  double frames = std::trunc(double(inFrames) * outRate / inRate);
  // A rate pair from a broken header must not wrap the count around.
  if (!(frames >= 0)) frames = 0;
  if (frames > double(UINT32_MAX - 32)) frames = double(UINT32_MAX - 32);
  return static_cast<uint32_t>(frames) + 32;
}

PcmRef Converter::convert(const PcmRef& in) {
  if (!in) return nullptr;
  if (in->format() == target_) return in;
  if (!conv_ || !(conv_->inputFormat() == in->format()))
    conv_ = PlatformConverter::create(in->format(), target_);
  if (!conv_) return nullptr;
  auto out = PcmBuffer::create(
      target_, outputCapacity(in->frameLength(), in->format().sampleRate, target_.sampleRate));
  if (!out) return nullptr;
  if (!conv_->convert(*in, *out)) return nullptr;
  return out;
}

}  // namespace murmelo
