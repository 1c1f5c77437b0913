// AudioFile on libsndfile, which reads WAV, AIFF, CAF, FLAC, Ogg and (where built with it) MP3.
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "speech/audio/audio_file.h"

namespace murmelo {
namespace {

struct SndfileClose {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

class SndAudioFile final : public AudioFile {
 public:
  SndAudioFile(SNDFILE* f, const SF_INFO& info)
      : file_(f),
        format_{double(info.samplerate), uint32_t(info.channels), SampleLayout::float32},
        length_(info.frames) {}

  const PcmFormat& processingFormat() const override { return format_; }
  int64_t length() const override { return length_; }
  int64_t framePosition() const override { return position_; }

  base::Result<> read(PcmBuffer& into, uint32_t frames) override {
    if (into.format() != format_) return base::fail("read: the buffer is not in the file's format");
    if (frames > into.frameCapacity()) frames = into.frameCapacity();
    sf_count_t got = sf_readf_float(file_.get(), into.floats().data(), frames);
    if (got < 0) got = 0;
    into.setFrameLength(uint32_t(got));
    position_ += got;
    if (got < sf_count_t(frames) && sf_error(file_.get()) != SF_ERR_NO_ERROR)
      return base::fail(sf_strerror(file_.get()));
    return {};
  }

 private:
  std::unique_ptr<SNDFILE, SndfileClose> file_;
  PcmFormat format_;
  int64_t length_;
  int64_t position_ = 0;
};

}  // namespace

// What a file that libsndfile does not know is told: the formats it does read (the Mac's usual
// AAC and ALAC recordings in .m4a are not among them).
constexpr const char* kFormatsRead =
    "Format not recognised. The formats read here are WAV, AIFF, CAF, FLAC, Ogg (Vorbis or Opus) "
    "and MP3; AAC and ALAC (.m4a) are not.";

base::Result<std::unique_ptr<AudioFile>> AudioFile::open(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return base::fail(std::strerror(EISDIR), EISDIR);
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) {
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) return base::fail(kFormatsRead);
    return base::fail(sf_strerror(nullptr));
  }
  if (info.channels <= 0 || info.samplerate <= 0) {
    sf_close(f);
    return base::fail("The file has no audio channels or no sample rate.");
  }
  return std::make_unique<SndAudioFile>(f, info);
}

}  // namespace murmelo
