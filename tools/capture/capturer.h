// `Capturer`, the frame output of the capture stream: it drops the samples that are not complete
// frames, encodes the others as JPEG, writes each as one record to standard output, keeps the
// statistics and writes their line every 2 seconds, and ends the process when the stream stops.
// `streamSample` runs on the serial worker only (it alone touches the counters and the output);
// `streamStopped` may run on any thread and touches no field.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "capture/stream.h"

namespace lenstrap {

// What the capture reaches outside itself: the frame output, the log, the process exit and the
// clock. Production passes standard output, `log`, `std::_Exit` and the steady clock.
struct CaptureEnv {
  using Clock = std::chrono::steady_clock;
  int out = 1;
  std::function<void(std::string_view)> log;
  std::function<void(int)> exit;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

class Capturer final : public StreamOutput, public StreamDelegate {
 public:
  Capturer(double quality, JpegEncoder& encoder, const CaptureEnv& env);
  Capturer() = delete;

  void streamSample(const Sample& sample) override;
  void streamStopped(const std::string& reason) override;

  std::int64_t frames() const { return frames_; }
  std::int64_t lastBytes() const { return lastBytes_; }

 private:
  void statistics();

  double quality_;
  JpegEncoder& encoder_;
  const CaptureEnv& env_;
  std::int64_t frames_ = 0;
  CaptureEnv::Clock::time_point lastLog_;
  std::int64_t lastBytes_ = 0;
};

}  // namespace lenstrap
