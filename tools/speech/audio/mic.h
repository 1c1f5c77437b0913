// The platform's default audio input, shaped like an audio engine's input node: its format, a tap
// that receives every captured block on the platform's capture thread, and start and stop. ALSA's
// default capture device here (PulseAudio or PipeWire behind ALSA's plugin on a desktop),
// AVAudioEngine on macOS. Called from one thread (the main thread); the tap's callback runs on
// the capture thread and must not block.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/error.h"
#include "speech/audio/pcm.h"

namespace murmelo {

// The buffer size a tap asks for when `requested` frames are wanted at `sampleRate`: the nearest
// size within the 100 to 400 ms that AVAudioEngine documents as a tap's supported range.
uint32_t tapFrames(uint32_t requested, double sampleRate);

class Mic {
 public:
  virtual ~Mic() = default;
  // Opens nothing yet: the device is looked at by inputFormat.
  static std::unique_ptr<Mic> create();

  // The device's own rate, channel count and layout; rate or channels 0 when there is no usable
  // input device.
  virtual PcmFormat inputFormat() = 0;
  // `each` gets every captured block of `frames` frames, unchanged, until removeTap.
  virtual void installTap(uint32_t frames, EachBuffer each) = 0;
  // Returns once `each` is no longer running and will not be called again.
  virtual void removeTap() = 0;
  // Why inputFormat found no usable device.
  virtual std::string noInputReason() const { return "No microphone found."; }
  // `lost` is told, once and on the capture thread, when capture ends on its own after `start`:
  // the device went away or stopped delivering sound. Set before `start`.
  virtual void onLost(std::function<void(const std::string& why)> lost) { (void)lost; }
  // How long ago the running device last delivered sound (zero when not running, or when the
  // platform does not tell): a session reports a device silent for seconds as lost.
  virtual std::chrono::steady_clock::duration sinceFrames() const { return {}; }
  // Prepares and starts capture; the error carries the platform's text.
  virtual base::Result<> start() = 0;
  virtual bool isRunning() const = 0;
  virtual void stop() = 0;
};

}  // namespace murmelo
