// The capture stream as lenstrap's portable logic sees it: the stream configuration built from
// the chosen window and the settings, the samples a stream delivers, and the small interface
// each platform layer (X11, ScreenCaptureKit) implements. Records are plain values; the
// interfaces say on which thread each call arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace base {
class SerialWorker;
}

namespace lenstrap {

// The window to capture, as selection chose it.
struct CaptureTarget {
  std::uint32_t windowID = 0;
  std::optional<std::string> title;
  std::optional<std::string> applicationName;  // absent when no application owns the window
  double width = 0, height = 0;                // the window's frame, in points
  std::shared_ptr<const void> handle;          // the chosen Window's handle
};

// Everything a stream is configured with, once per capture.
struct StreamConfig {
  std::uint32_t windowID = 0;      // the window alone, independent of the desktop
  std::int64_t intervalValue = 1;  // minimum frame interval: value / timescale seconds
  std::int32_t intervalTimescale = 30;
  int queueDepth = 6;
  bool showsCursor = false;
  std::uint32_t pixelFormat = 0;  // a four-character code, 'BGRA'
  std::int64_t width = 0, height = 0;
};

inline constexpr std::uint32_t kPixelFormatBGRA = 'B' << 24 | 'G' << 16 | 'R' << 8 | 'A';

// The configuration for `target` at `fps` frames a second and `scale` pixels per point. An fps
// beyond a 32-bit time scale is clamped to it; a size that no stream can have (not finite, or
// beyond 32-bit pixel counts) is an error.
base::Result<StreamConfig> streamConfig(const CaptureTarget& target, std::int64_t fps,
                                        double scale);

// The time between two ticks of a stream whose platform paces its own reads (X11): the
// configured minimum frame interval, but no shorter than a millisecond, since no display
// refreshes faster and a shorter interval would only spin the loop.
std::chrono::nanoseconds tickInterval(const StreamConfig& config);

// Frame status of a complete sample; anything else (idle, blank, suspended...) is not a frame.
inline constexpr std::int64_t kFrameComplete = 0;
inline constexpr std::int64_t kFrameIdle = 1;

// One sample as the stream delivers it. The pixels belong to the stream and are valid only for
// the duration of the call that delivers them.
struct Sample {
  bool screen = true;  // false for the stream's other output types (audio, microphone)
  bool valid = true;
  // The frame status of the sample's first attachment; absent when there is no attachment, no
  // status entry, or a status that is not an integer.
  std::optional<std::int64_t> status;
  const std::uint8_t* pixels = nullptr;  // BGRA (or BGRX), top row first
  // The platform's own image of the sample (a CVPixelBuffer on macOS), for its own encoder; a
  // sample with neither `pixels` nor `image` has no image.
  const void* image = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
};

// Receives the stream's samples, on the serial worker the output was attached with, one at a
// time and in order.
class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void streamSample(const Sample& sample) = 0;
};

// Receives the stream's stop notice, on a thread of the platform's choosing.
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void streamStopped(const std::string& reason) = 0;
};

// Encodes one sample's pixels as a JPEG image at `quality` (0.1 to 1.0); an empty result means
// no image. Called on the serial worker only.
class JpegEncoder {
 public:
  virtual ~JpegEncoder() = default;
  virtual base::Result<std::string> encode(const Sample& sample, double quality) = 0;
};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // The configuration the stream was made with, as the platform keeps it.
  virtual const StreamConfig& config() const = 0;
  // Attaches `output`: every screen sample is delivered on `worker`. Does not block.
  virtual base::Result<> addOutput(StreamOutput& output, base::SerialWorker& worker) = 0;
  // Starts the capture; `done` runs once, on a thread of the platform's choosing, with the
  // outcome. Samples then arrive by themselves.
  virtual void startCapture(std::function<void(base::Result<>)> done) = 0;
};

class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;
  // A stream of `target` alone with `config`; its stop notice goes to `delegate`, which outlives
  // the stream.
  virtual base::Result<std::unique_ptr<CaptureStream>> makeStream(const CaptureTarget& target,
                                                                  const StreamConfig& config,
                                                                  StreamDelegate& delegate) = 0;
  // The encoder the platform's frames are turned into JPEG images with.
  virtual JpegEncoder& encoder() = 0;
};

// The build platform's capture (capture_x11.cpp, capture_darwin.mm); an error names what is
// missing. Called once, on the main thread, before capture starts.
base::Result<std::unique_ptr<CapturePlatform>> openCapturePlatform();

}  // namespace lenstrap
