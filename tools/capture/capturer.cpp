#include "capture/capturer.h"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "base/frame_record.h"
#include "capture/log.h"

namespace lenstrap {

Capturer::Capturer(double quality, JpegEncoder& encoder, const CaptureEnv& env)
    : quality_(quality), encoder_(encoder), env_(env), lastLog_(env.now()) {}

namespace {

// Only complete frames are images worth sending; the order of the tests is the platform's.
bool isFrame(const Sample& s) {
  if (!s.screen || !s.valid) return false;
  if (s.status && *s.status != kFrameComplete) return false;
  return s.pixels != nullptr || s.image != nullptr;
}

}  // namespace

void Capturer::streamSample(const Sample& sample) {
  if (!isFrame(sample)) return;
  auto jpeg = encoder_.encode(sample, quality_);
  // An image larger than a record may carry would end the reader's stream: it is dropped like
  // an empty one (the platforms refuse, at the start, a size whose JPEG could be that large).
  if (!jpeg || jpeg->empty() || jpeg->size() > base::kMaxFrameBytes) return;
  if (auto r = base::writeFrame(env_.out, *jpeg); !r) {
    // The reader can take no further frame from a stream that failed mid-record.
    env_.log("sck: " + r.error().message);
    env_.exit(kExitFailed);
    return;
  }
  ++frames_;
  lastBytes_ = static_cast<std::int64_t>(jpeg->size());
  statistics();
}

void Capturer::statistics() {
  auto now = env_.now();
  double elapsed = std::chrono::duration<double>(now - lastLog_).count();
  if (elapsed < 2.0) return;
  auto rate = static_cast<std::int64_t>(std::trunc(static_cast<double>(frames_) / elapsed));
  env_.log(fmt::format("sck: {} fps, ~{}KB/frame", rate, lastBytes_ / 1024));
  frames_ = 0;
  lastLog_ = now;
}

void Capturer::streamStopped(const std::string& reason) {
  env_.log("sck: stream stopped: " + reason);
  env_.exit(kExitFailed);
}

}  // namespace lenstrap
