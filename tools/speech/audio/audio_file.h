// An audio file opened for reading, as the platform's file reader gives it (libsndfile here,
// AVAudioFile on macOS): samples come out as 32-bit floats at the file's own rate and channel
// count. Calls block on the file; one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "speech/audio/pcm.h"

namespace murmelo {

class AudioFile {
 public:
  virtual ~AudioFile() = default;
  // The error carries the library's own text.
  static base::Result<std::unique_ptr<AudioFile>> open(const std::string& path);

  virtual const PcmFormat& processingFormat() const = 0;
  // Frames in the file, as its header says.
  virtual int64_t length() const = 0;
  virtual int64_t framePosition() const = 0;
  // Reads up to `frames` frames into `into` from the current position, sets its frame length to
  // the frames read (0 at the real end of the data) and advances the position by as many.
  virtual base::Result<> read(PcmBuffer& into, uint32_t frames) = 0;
};

}  // namespace murmelo
