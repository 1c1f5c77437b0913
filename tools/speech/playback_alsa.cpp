#include "playback_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <string>

namespace murmelo {
namespace {

// ALSA prints its own failures to standard error, which carries only the usage line here.
void quiet(const char*, int, const char*, int, const char*, ...) {}

std::unexpected<Error> alsaFail(std::string_view op, int rc) {
  return ::fail(std::string(op) + ": " + snd_strerror(rc), -rc);
}

}  // namespace

Result<std::unique_ptr<Playback>> Playback::open(int sampleRate) {
  snd_lib_error_set_handler(quiet);
  snd_pcm_t* pcm = nullptr;
  int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) return alsaFail("open the sound output", rc);
  // A short buffer keeps the play position close to the ear; 20 ms periods give the word events
  // their resolution.
  rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                          static_cast<unsigned>(sampleRate), 1, 100000);
  if (rc < 0) {
    snd_pcm_close(pcm);
    return alsaFail("set up the sound output", rc);
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || period == 0) period = sampleRate / 50;
  // Sound begins with the first period rather than once the whole buffer is full, so "start" and
  // the first word are heard when they are reported.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) == 0 && snd_pcm_sw_params_set_start_threshold(pcm, sw, period) == 0) {
    snd_pcm_sw_params(pcm, sw);
  }
  return std::unique_ptr<Playback>(new Playback(pcm, static_cast<std::int64_t>(period)));
}

Playback::~Playback() { snd_pcm_close(pcm_); }

Result<> Playback::write(const std::int16_t* samples, std::int64_t frames) {
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(frames));
    if (n < 0) {
      // An underrun (the synthesizer fell behind) or a suspend is recovered and the write retried.
      int rc = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (rc < 0) return alsaFail("play the speech", rc);
      continue;
    }
    samples += n;
    frames -= n;
    written_ += n;
  }
  return {};
}

std::int64_t Playback::playedFrames() {
  snd_pcm_sframes_t delay = 0;
  if (snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
  return std::clamp<std::int64_t>(written_ - delay, 0, written_);
}

void Playback::startIfIdle() {
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

Result<> Playback::drain() {
  int rc = snd_pcm_drain(pcm_);
  if (rc < 0) return alsaFail("finish playing the speech", rc);
  return {};
}

}  // namespace murmelo
