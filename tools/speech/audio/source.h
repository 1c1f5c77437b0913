// A listening session's audio input: live capture from the default microphone, or a whole audio
// file read at once. Either way every block of audio goes to the caller's each callback as a PCM
// buffer. startMic and stop belong to the main thread; the callback then runs on the capture
// thread. readFile blocks on the caller's thread and calls the callback there (a listening
// session calls it on a reader thread of its own).
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "speech/audio/mic.h"
#include "speech/audio/pcm.h"

namespace murmelo {

// The error code of "No microphone found." (in the "speech" domain).
inline constexpr int kNoMicrophone = 1;

class Source {
 public:
  Source() : Source(Mic::create()) {}
  explicit Source(std::unique_ptr<Mic> mic) : engine_(std::move(mic)) {}
  ~Source() { stop(); }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // Starts capture in the device's own format, blocks of 4096 frames. Fails with
  // "No microphone found." when there is no input device (nothing is installed then; the
  // platform may say more, such as a sound system that does not answer), or with the platform's
  // text when the device will not start. `lost` hears, on the capture thread, of a capture that
  // ended on its own (the device went away or went silent).
  base::Result<> startMic(EachBuffer each, std::function<void(const std::string& why)> lost = {});
  // Ends capture; harmless at any time, any number of times.
  void stop();
  // How long ago live capture last delivered sound; zero when not capturing.
  std::chrono::steady_clock::duration sinceSound() const {
    return tapped_ ? engine_->sinceFrames() : std::chrono::steady_clock::duration{};
  }

  // Reads the file at `path` in chunks of a tenth of a second (the rate divided by 10, rounded
  // down, and at most 2^20 samples), in the file's own rate and channels as 32-bit floats;
  // returns when the whole file was delivered. Open and read errors carry the file library's
  // text.
  static base::Result<> readFile(const std::string& path, const EachBuffer& each);

 private:
  std::unique_ptr<Mic> engine_;
  bool tapped_ = false;
};

}  // namespace murmelo
