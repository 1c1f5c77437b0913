// Converts audio buffers into one target format (rate, channels, sample layout) for a recogniser
// that asks for it. The platform converter is made on the first buffer that needs one and kept
// while the input format stays the same, so resampling history carries from one buffer to the
// next and a stream cut into blocks loses no samples. One thread at a time (the capture thread or
// the main thread); convert never blocks.
#pragma once

#include <memory>

#include "speech/audio/pcm.h"

namespace murmelo {

// The platform's converter from one input format to one output format (libsoxr with channel
// mixing here, AVAudioConverter on macOS). Never told that the stream ended.
class PlatformConverter {
 public:
  virtual ~PlatformConverter() = default;
  // Null when the platform cannot convert between the two formats.
  static std::unique_ptr<PlatformConverter> create(const PcmFormat& input, const PcmFormat& output);

  virtual const PcmFormat& inputFormat() const = 0;
  // Converts all of `in` into `out` (whose capacity the caller chose), setting its frame length;
  // the output the capacity cannot take stays inside for the next call. False on failure.
  virtual bool convert(const PcmBuffer& in, PcmBuffer& out) = 0;
};

class Converter {
 public:
  explicit Converter(const PcmFormat& target) : target_(target) {}

  const PcmFormat& target() const { return target_; }

  // The buffer in the target format: `in` itself when it already is, else a new buffer; null when
  // this buffer cannot be converted (the caller drops it).
  PcmRef convert(const PcmRef& in);

  // Frames an output buffer gets for `inFrames` input frames at `inRate`.
  static uint32_t outputCapacity(uint32_t inFrames, double inRate, double outRate);

 private:
  PcmFormat target_;
  std::unique_ptr<PlatformConverter> conv_;
};

}  // namespace murmelo
