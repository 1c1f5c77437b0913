#include "speech/speak/speech_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace murmelo {

int containerFor(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return SF_FORMAT_WAV;
  std::string ext = base::lower(path.substr(dot + 1));
  if (ext == "aif" || ext == "aiff") return SF_FORMAT_AIFF;
  if (ext == "caf") return SF_FORMAT_CAF;
  if (ext == "flac") return SF_FORMAT_FLAC;
  if (ext == "ogg") return SF_FORMAT_OGG;
  return SF_FORMAT_WAV;
}

base::Result<std::unique_ptr<SpeechFile>> SpeechFile::create(const std::string& path,
                                                             int sampleRate, std::int64_t sizeLimit,
                                                             std::string shown) {
  if (shown.empty()) shown = path;
  int container = containerFor(path);
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = container | (container == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : SF_FORMAT_PCM_16);
  // Opened here rather than by libsndfile so that a failure carries the system's own reason. A
  // file that was already there (or a device) is never removed on failure, only one made here.
  bool made = true;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST) {
    made = false;
    fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (fd < 0) return base::sysFail("create", shown, errno);
  // The descriptor stays ours, so that it is closed exactly once whatever libsndfile makes of it.
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (f == nullptr) {
    std::string why = sf_strerror(nullptr);
    ::close(fd);
    if (made) ::unlink(path.c_str());
    return base::fail("create " + shown + ": " + why);
  }
  // WAV and AIFF keep their sizes in 32 bits; past them the header would wrap and the file read
  // as something short. (libsndfile's RF64 with its downgrade to WAV writes an extensible WAV with
  // a JUNK chunk that common readers refuse, so speech that long is refused instead.)
  bool sized32 = container == SF_FORMAT_WAV || container == SF_FORMAT_AIFF;
  return std::unique_ptr<SpeechFile>(
      new SpeechFile(f, fd, path, std::move(shown), made, sized32 ? sizeLimit : 0));
}

SpeechFile::~SpeechFile() { (void)close(); }

base::Result<> SpeechFile::write(const std::int16_t* samples, std::int64_t frames) {
  if (file_ == nullptr) return base::fail("write " + shown_ + ": the file is closed");
  if (limit_ > 0 && bytes_ + frames * 2 > limit_) {
    discard();
    return base::fail("write " + shown_ +
                      ": the speech is longer than this kind of file can hold (4 GiB)");
  }
  sf_count_t n = sf_writef_short(file_, samples, frames);
  if (n != frames) {
    std::string why = sf_strerror(file_);
    discard();
    return base::fail("write " + shown_ + ": " + why);
  }
  bytes_ += frames * 2;
  return {};
}

base::Result<> SpeechFile::close() {
  if (file_ == nullptr) return {};
  int rc = sf_close(file_);
  file_ = nullptr;
  int closed = ::close(fd_);
  int err = errno;
  if (rc != 0 || closed != 0) {
    if (made_) ::unlink(path_.c_str());
    if (rc != 0) return base::fail("close " + shown_ + ": " + sf_error_number(rc));
    return base::sysFail("close", shown_, err);
  }
  return {};
}

void SpeechFile::discard() {
  if (file_ == nullptr) return;
  sf_close(file_);
  file_ = nullptr;
  ::close(fd_);
  if (made_) ::unlink(path_.c_str());
}

}  // namespace murmelo
