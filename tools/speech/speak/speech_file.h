// Speech written into an audio file with libsndfile: 16-bit PCM at the synthesizer's own rate,
// the container chosen by the path's extension (.wav, .aif/.aiff, .caf, .flac, .ogg; any other
// gets WAV). The file is created by `create` and complete once `close` returns. One thread at a
// time; calls block on the file system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

typedef struct sf_private_tag SNDFILE;

namespace murmelo {

// libsndfile's major format for the path's extension, compared without regard to case.
int containerFor(const std::string& path);

class SpeechFile {
 public:
  // WAV's and AIFF's sizes are 32-bit: the most sample bytes such a file is given.
  static constexpr std::int64_t kSizeLimit = (std::int64_t{1} << 32) - (std::int64_t{1} << 20);

  // Creates (or truncates) the file at `path` for mono 16-bit audio at `sampleRate`; errors name
  // `shown` (the path by default) and the system's reason. A WAV or AIFF file refuses a write
  // that would take it past `sizeLimit` bytes of samples.
  static base::Result<std::unique_ptr<SpeechFile>> create(const std::string& path, int sampleRate,
                                                          std::int64_t sizeLimit = kSizeLimit,
                                                          std::string shown = {});
  ~SpeechFile();
  SpeechFile(const SpeechFile&) = delete;
  SpeechFile& operator=(const SpeechFile&) = delete;

  // A failed write removes the file if `create` made it (a file that was there stays, cut short).
  base::Result<> write(const std::int16_t* samples, std::int64_t frames);
  // Completes the file (headers, final blocks); later calls do nothing. A failure removes the
  // file as a failed write does.
  base::Result<> close();

 private:
  SpeechFile(SNDFILE* f, int fd, std::string path, std::string shown, bool made, std::int64_t limit)
      : file_(f),
        fd_(fd),
        path_(std::move(path)),
        shown_(std::move(shown)),
        made_(made),
        limit_(limit) {}
  void discard();

  SNDFILE* file_;
  int fd_;
  std::string path_;
  std::string shown_;  // the name errors give
  bool made_;
  std::int64_t limit_;  // 0: none
  std::int64_t bytes_ = 0;
};

}  // namespace murmelo
