// A block of linear PCM audio: its format (sample rate, channel count, sample layout), how many
// frames it can hold and how many of them are valid. Samples are interleaved. A buffer is filled
// by one thread and then handed on as a shared, read-only reference, so readers on other threads
// need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace murmelo {

enum class SampleLayout { float32, int16 };

struct PcmFormat {
  double sampleRate = 0;
  uint32_t channels = 0;
  SampleLayout layout = SampleLayout::float32;

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

class PcmBuffer {
 public:
  // A buffer of `capacity` frames, none valid yet; null when the format has no channels or no
  // rate, when `capacity` is 0, or when the samples would not fit in memory sensibly.
  static std::shared_ptr<PcmBuffer> create(const PcmFormat& format, uint32_t capacity);

  const PcmFormat& format() const { return format_; }
  uint32_t frameCapacity() const { return capacity_; }
  uint32_t frameLength() const { return length_; }
  // Clamped to the capacity.
  void setFrameLength(uint32_t frames);

  // The interleaved samples of all `frameCapacity()` frames; only the one matching the layout is
  // non-empty.
  std::span<float> floats() { return floats_; }
  std::span<const float> floats() const { return floats_; }
  std::span<int16_t> int16s() { return int16s_; }
  std::span<const int16_t> int16s() const { return int16s_; }

  // The platform's own buffer these samples were copied from, unchanged (the microphone tap's
  // AVAudioPCMBuffer on macOS), so that a platform consumer can take it as it came; null for
  // buffers made here.
  const std::shared_ptr<const void>& platformBuffer() const { return platform_; }
  void setPlatformBuffer(std::shared_ptr<const void> buffer) { platform_ = std::move(buffer); }

 private:
  PcmBuffer(const PcmFormat& format, uint32_t capacity);

  PcmFormat format_;
  uint32_t capacity_;
  uint32_t length_ = 0;
  std::vector<float> floats_;
  std::vector<int16_t> int16s_;
  std::shared_ptr<const void> platform_;
};

using PcmRef = std::shared_ptr<const PcmBuffer>;

// The each callback: takes every block of audio a source delivers, in order.
using EachBuffer = std::function<void(const PcmRef&)>;

}  // namespace murmelo
