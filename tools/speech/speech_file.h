// Speech written into an audio file with libsndfile: 16-bit PCM at the synthesizer's own rate,
// the container chosen by the path's extension (.wav, .aif/.aiff, .caf, .flac, .ogg; any other
// gets WAV). The file is created by `create` and complete once `close` returns. One thread at a
// time; calls block on the file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "error.h"

typedef struct sf_private_tag SNDFILE;

namespace murmelo {

// libsndfile's major format for the path's extension, compared without regard to case.
int containerFor(const std::string& path);

class SpeechFile {
 public:
  // Creates (or truncates) the file at `path` for mono 16-bit audio at `sampleRate`; the error
  // names the path and the system's reason.
  static Result<std::unique_ptr<SpeechFile>> create(const std::string& path, int sampleRate);
  ~SpeechFile();
  SpeechFile(const SpeechFile&) = delete;
  SpeechFile& operator=(const SpeechFile&) = delete;

  Result<> write(const std::int16_t* samples, std::int64_t frames);
  // Completes the file (headers, final blocks); later calls do nothing.
  Result<> close();

 private:
  SpeechFile(SNDFILE* f, int fd, std::string path) : file_(f), fd_(fd), path_(std::move(path)) {}
  SNDFILE* file_;
  int fd_;
  std::string path_;
};

}  // namespace murmelo
