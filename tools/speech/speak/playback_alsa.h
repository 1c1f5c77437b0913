// Sound out through the default ALSA playback device (which reaches PulseAudio or PipeWire through
// ALSA's plugin on a desktop): 16-bit mono PCM written in order, and the play position, so that
// events can follow what is being heard rather than what has been rendered. One thread at a time;
// `write` and `drain` block at the pace of the device.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.h"

typedef struct _snd_pcm snd_pcm_t;

namespace murmelo {

class Playback {
 public:
  // Opens the default device for `sampleRate` Hz mono.
  static base::Result<std::unique_ptr<Playback>> open(int sampleRate);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  // Queues the frames for playing; blocks while the device's buffer is full.
  base::Result<> write(const std::int16_t* samples, std::int64_t frames);
  // Frames already heard: those written less those still waiting in the device.
  std::int64_t playedFrames();
  std::int64_t writtenFrames() const { return written_; }
  // Starts the device when less than a period was written, so that a short sound is heard too.
  void startIfIdle();
  // Blocks until everything written has been played.
  base::Result<> drain();
  // The largest piece `write` should be given for the play position to stay fresh.
  std::int64_t periodFrames() const { return period_; }

 private:
  Playback(snd_pcm_t* pcm, std::int64_t period) : pcm_(pcm), period_(period) {}
  snd_pcm_t* pcm_;
  std::int64_t period_;
  std::int64_t written_ = 0;
};

}  // namespace murmelo
