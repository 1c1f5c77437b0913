#include "speech/speak/playback_alsa.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "speech/deadline.h"

namespace murmelo {
namespace {

constexpr int kWaitMs = 100;

std::unexpected<base::Error> unanswered(std::string_view what) {
  return base::fail(std::string(what) + ": the sound system did not answer within " +
                    std::to_string(kSoundAnswerLimit.count()) + " seconds");
}

// ALSA prints its own failures to standard error, which carries only the usage line here.
void quiet(const char*, int, const char*, int, const char*, ...) {}

std::unexpected<base::Error> alsaFail(std::string_view op, int rc) {
  return base::fail(std::string(op) + ": " + snd_strerror(rc), -rc);
}

}  // namespace

base::Result<std::unique_ptr<Playback>> Playback::open(int sampleRate) {
  snd_lib_error_set_handler(quiet);
  // Non-blocking, so that `write` can tell a device that stopped taking sound from a full one.
  auto opened = withDeadline<std::pair<int, snd_pcm_t*>>(kSoundAnswerLimit, [] {
    snd_pcm_t* pcm = nullptr;
    int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    return std::pair{rc, pcm};
  });
  if (!opened) return unanswered("open the sound output");
  auto [rc, pcm] = *opened;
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
  if (snd_pcm_sw_params_current(pcm, sw) == 0 &&
      snd_pcm_sw_params_set_start_threshold(pcm, sw, period) == 0) {
    snd_pcm_sw_params(pcm, sw);
  }
  return std::unique_ptr<Playback>(new Playback(pcm, static_cast<std::int64_t>(period)));
}

// Not closed: closing waits for the sound server, and the process ends right after the speech
// (its descriptors close with it).
Playback::~Playback() = default;

base::Result<> Playback::write(const std::int16_t* samples, std::int64_t frames) {
  auto progress = std::chrono::steady_clock::now();
  while (frames > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(pcm_, samples, static_cast<snd_pcm_uframes_t>(frames));
    if (n == -EAGAIN || n == 0) {
      // Full: a playing device makes room within a period; one that takes nothing for seconds
      // has stopped.
      if (std::chrono::steady_clock::now() - progress > kSoundAnswerLimit)
        return base::fail("the sound output took no sound for " +
                          std::to_string(kSoundAnswerLimit.count()) + " seconds");
      snd_pcm_wait(pcm_, kWaitMs);
      continue;
    }
    if (n < 0) {
      // An underrun (the synthesizer fell behind) or a suspend is recovered and the write retried.
      int rc = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
      if (rc < 0) return base::fail(snd_strerror(rc), -rc);
      continue;
    }
    progress = std::chrono::steady_clock::now();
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

base::Result<> Playback::drain() {
  // Blocking for the drain itself, which a stopped sound server would make wait for ever: the
  // little left to play is given the answer limit on top.
  snd_pcm_nonblock(pcm_, 0);
  snd_pcm_t* pcm = pcm_;
  auto rc = withDeadline<int>(kSoundAnswerLimit, [pcm] { return snd_pcm_drain(pcm); });
  if (!rc) return unanswered("drain the sound output");
  if (*rc < 0) return alsaFail("drain the sound output", *rc);
  return {};
}

}  // namespace murmelo
