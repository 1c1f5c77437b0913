#include "speech/audio/source.h"

#include <algorithm>
#include <cmath>

#include "speech/audio/audio_file.h"

namespace murmelo {
namespace {
constexpr uint32_t kTapFrames = 4096;
// The most samples one chunk of a file holds (4 MB of floats): a tenth of a second of anything
// real is far less, and a header that claims an absurd rate must not size the buffers.
constexpr int64_t kMaxChunkSamples = int64_t{1} << 20;
}  // namespace

uint32_t tapFrames(uint32_t requested, double sampleRate) {
  if (!(sampleRate > 0) || sampleRate > 1e9) return requested;
  double frames = std::clamp<double>(requested, sampleRate * 0.1, sampleRate * 0.4);
  return static_cast<uint32_t>(std::ceil(frames));
}

base::Result<> Source::startMic(EachBuffer each, std::function<void(const std::string& why)> lost) {
  PcmFormat format = engine_->inputFormat();
  if (!(format.sampleRate > 0) || format.channels == 0)
    return base::fail(engine_->noInputReason(), kNoMicrophone);
  if (lost) engine_->onLost(std::move(lost));
  engine_->installTap(kTapFrames, std::move(each));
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

base::Result<> Source::readFile(const std::string& path, const EachBuffer& each) {
  auto file = AudioFile::open(path);
  if (!file) return std::unexpected(file.error());
  AudioFile& f = **file;
  const PcmFormat& format = f.processingFormat();
  // Truncated to whole frames, as an unsigned 32-bit count.
  double tenth = format.sampleRate / 10;
  uint32_t chunk = tenth >= double(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(tenth);
  chunk = static_cast<uint32_t>(std::min<int64_t>(chunk, kMaxChunkSamples / format.channels));
  while (f.framePosition() < f.length()) {
    int64_t left = f.length() - f.framePosition();
    auto frames = static_cast<uint32_t>(std::min<int64_t>(chunk, left));
    // No larger than what is left: the last chunk of a short file is allocated at its own size.
    auto buffer = PcmBuffer::create(format, frames);
    if (!buffer) break;
    if (auto r = f.read(*buffer, frames); !r) return r;
    if (buffer->frameLength() == 0) break;
    each(buffer);
  }
  return {};
}

}  // namespace murmelo
