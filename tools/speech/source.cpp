/*
 * Delivers audio buffers to a callback, either from a tap on the engine's input until stop() is
 * called, or from a file read to its end on the calling thread.
 */
#include "source.h"

#include <algorithm>
#include <cmath>

#include "audio_file.h"

namespace {
constexpr uint32_t kTapFrames = 4096;
}

uint32_t tapFrames(uint32_t requested, double sampleRate) {
  if (!(sampleRate > 0) || sampleRate > 1e9) return requested;
  // Keeps the size between 0.1 and 0.4 seconds of audio: 1024 frames requested at 48000 Hz become
  // 4800.
  double frames = std::clamp<double>(requested, sampleRate * 0.1, sampleRate * 0.4);
  return static_cast<uint32_t>(std::ceil(frames));
}

Result<> Source::startMic(EachBuffer each) {
  PcmFormat format = engine_->inputFormat();
  if (!(format.sampleRate > 0) || format.channels == 0)
    return fail("No microphone found.", kNoMicrophone);
  engine_->installTap(kTapFrames, std::move(each));
  // Set before start(), so stop() removes the tap even if starting failed.
  tapped_ = true;
  return engine_->start();
}

void Source::stop() {
  if (tapped_) {
    engine_->removeTap();
    tapped_ = false;
  }
  if (engine_->isRunning()) engine_->stop();
}

Result<> Source::readFile(const std::string& path, const EachBuffer& each) {
  auto file = AudioFile::open(path);
  if (!file) return std::unexpected(file.error());
  AudioFile& f = **file;
  const PcmFormat& format = f.processingFormat();
  // Truncated to whole frames, as an unsigned 32-bit count.
  double tenth = format.sampleRate / 10;
  uint32_t chunk = tenth >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(tenth);
  while (f.framePosition() < f.length()) {
    // A new buffer each pass, so one the callback kept isn't overwritten.
    auto buffer = PcmBuffer::create(format, chunk);
    if (!buffer) break;
    int64_t left = f.length() - f.framePosition();
    auto frames = static_cast<uint32_t>(std::min<int64_t>(chunk, left));
    if (auto r = f.read(*buffer, frames); !r) return r;
    // Without this, a read that yields nothing could repeat for ever.
    if (buffer->frameLength() == 0) break;
    each(buffer);
  }
  return {};
}
