// The platform converter on libsoxr: channels are mixed and samples turned into 32-bit floats
// first, libsoxr changes the rate as one continuous stream, and the result is written in the
// target's sample layout.
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "speech/audio/converter.h"

namespace murmelo {
namespace {

struct SoxrFree {
  void operator()(soxr_t s) const { soxr_delete(s); }
};

float sampleAt(const PcmBuffer& b, std::size_t i) {
  if (b.format().layout == SampleLayout::float32) return b.floats()[i];
  return float(b.int16s()[i]) / 32768.0f;
}

// `in`'s valid frames as interleaved floats with `outCh` channels. Fewer channels: each output
// channel is the mean of the input channels that fold onto it (all of them for mono); more: the
// input channels repeat.
std::vector<float> mixChannels(const PcmBuffer& in, uint32_t outCh) {
  uint32_t inCh = in.format().channels;
  std::size_t frames = in.frameLength();
  std::vector<float> out(frames * outCh);
  for (std::size_t f = 0; f < frames; ++f) {
    std::size_t base = f * inCh;
    for (uint32_t o = 0; o < outCh; ++o) {
      if (inCh <= outCh) {
        out[f * outCh + o] = sampleAt(in, base + o % inCh);
        continue;
      }
      float sum = 0;
      uint32_t n = 0;
      for (uint32_t c = o; c < inCh; c += outCh, ++n) sum += sampleAt(in, base + c);
      out[f * outCh + o] = sum / float(n);
    }
  }
  return out;
}

void store(const float* src, std::size_t samples, PcmBuffer& out, std::size_t at) {
  if (out.format().layout == SampleLayout::float32) {
    std::copy(src, src + samples, out.floats().begin() + std::ptrdiff_t(at));
    return;
  }
  auto dst = out.int16s();
  for (std::size_t i = 0; i < samples; ++i) {
    float v = std::clamp(src[i], -1.0f, 1.0f) * 32767.0f;
    dst[at + i] = static_cast<int16_t>(std::lrint(v));
  }
}

bool usable(const PcmFormat& f) {
  return f.sampleRate > 0 && std::isfinite(f.sampleRate) && f.channels > 0;
}

class SoxrConverter final : public PlatformConverter {
 public:
  SoxrConverter(const PcmFormat& in, const PcmFormat& out, soxr_t soxr)
      : in_(in), out_(out), soxr_(soxr) {}

  const PcmFormat& inputFormat() const override { return in_; }

  bool convert(const PcmBuffer& in, PcmBuffer& out) override {
    if (in.frameLength() == 0) {
      // libsoxr takes an input without samples (a null pointer) as the end of the stream.
      out.setFrameLength(0);
      return true;
    }
    std::vector<float> mixed = mixChannels(in, out_.channels);
    if (!soxr_) {
      // Same rate: nothing to hold back, so mixed frames go straight out.
      std::size_t frames = std::min<std::size_t>(in.frameLength(), out.frameCapacity());
      store(mixed.data(), frames * out_.channels, out, 0);
      out.setFrameLength(uint32_t(frames));
      return true;
    }
    std::vector<float> res(std::size_t(out.frameCapacity()) * out_.channels);
    std::size_t idone = 0, odone = 0;
    // libsoxr takes all the input and keeps what the output could not hold for the next call.
    soxr_error_t err = soxr_process(soxr_.get(), mixed.data(), in.frameLength(), &idone, res.data(),
                                    out.frameCapacity(), &odone);
    if (err) return false;
    store(res.data(), odone * out_.channels, out, 0);
    out.setFrameLength(uint32_t(odone));
    return true;
  }

 private:
  PcmFormat in_, out_;
  std::unique_ptr<soxr, SoxrFree> soxr_;
};

}  // namespace

std::unique_ptr<PlatformConverter> PlatformConverter::create(const PcmFormat& input,
                                                             const PcmFormat& output) {
  if (!usable(input) || !usable(output)) return nullptr;
  soxr_t soxr = nullptr;
  if (input.sampleRate != output.sampleRate) {
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr =
        soxr_create(input.sampleRate, output.sampleRate, output.channels, &err, &io, &q, nullptr);
    if (err || !soxr) return nullptr;
  }
  return std::make_unique<SoxrConverter>(input, output, soxr);
}

}  // namespace murmelo
