#include "vistrel/video/video_stream.h"

#include <algorithm>
#include <utility>

#include "base/thread_name.h"
#include "vistrel/frames/presets.h"
#include "vistrel/run/log.h"

namespace vistrel {

namespace {

// The most pictures a second the capture backends publish (lenstrap at 60); the encoder's rate
// control spreads its bits over that many.
constexpr double kMaxFps = 60;

}  // namespace

void SampleQueue::onReady(std::function<void()> fn) { ready_ = std::move(fn); }

void SampleQueue::offer(const Sample& s) {
  bool wake = false;
  {
    std::lock_guard lock(m_);
    if (!q_.empty() && s->at - q_.front()->at > kMaxViewerLag) {
      q_.clear();
      waitKey_ = true;
      ++skips_;
    }
    if (waitKey_ && !s->unit.key) return;
    waitKey_ = false;
    wake = q_.empty();
    q_.push_back(s);
  }
  if (wake && ready_) ready_();
}

std::vector<Sample> SampleQueue::takeAll() {
  std::lock_guard lock(m_);
  std::vector<Sample> out(q_.begin(), q_.end());
  q_.clear();
  return out;
}

uint64_t SampleQueue::skips() const {
  std::lock_guard lock(m_);
  return skips_;
}

VideoStream::VideoStream(Hub& hub) : hub_(hub) {
  frames_->onReady([this] {
    {
      std::lock_guard lock(m_);
      frameReady_ = true;
    }
    cv_.notify_all();
  });
}

VideoStream::~VideoStream() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void VideoStream::addViewer(const std::shared_ptr<SampleQueue>& q) {
  {
    std::lock_guard lock(m_);
    viewers_.insert(q);
    keyWanted_ = true;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_all();
}

void VideoStream::removeViewer(const std::shared_ptr<SampleQueue>& q) {
  {
    std::lock_guard lock(m_);
    viewers_.erase(q);
  }
  cv_.notify_all();
}

void VideoStream::run() {
  base::setThreadName("video");
  for (;;) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] {
      return stop_ || viewers_.empty() == watching_ ||
             (watching_ && (frameReady_ || (keyWanted_ && haveFrame_)));
    });
    if (stop_) break;
    if (viewers_.empty() == watching_) {
      // Someone came, or the last one left: join the hub's clients (which queues its current
      // frame) or leave them and close the encoder.
      watching_ = !viewers_.empty();
      lock.unlock();
      if (watching_) {
        hub_.addClient(frames_);
      } else {
        hub_.removeClient(frames_);
        frames_->take();
        closeEncoder();
        last_ = nullptr;
        for (auto& f : decoded_) f = nullptr;
        std::lock_guard relock(m_);
        haveFrame_ = false;
      }
      continue;
    }
    const bool key = std::exchange(keyWanted_, false);
    frameReady_ = false;
    lock.unlock();
    // A key picture asked for on a still screen is the last frame coded again.
    Frame f = frames_->take();
    if (f || key) codeFrame(f ? f : last_, key);
  }
  hub_.removeClient(frames_);
  closeEncoder();
}

std::pair<std::shared_ptr<YuvPicture>, Frame*> VideoStream::freePicture() {
  // One picture may be with the encoder (one at a time is in flight, and the encoder lets go of
  // it before it hands the coded picture back); the other is free.
  for (size_t i = 0; i < 2; ++i) {
    if (!pictures_[i]) pictures_[i] = std::make_shared<YuvPicture>();
    if (pictures_[i].use_count() == 1) return {pictures_[i], &decoded_[i]};
  }
  return {std::make_shared<YuvPicture>(), nullptr};
}

void VideoStream::codeFrame(const Frame& frame, bool key) {
  if (!frame) return;
  if (frame != last_) {
    last_ = frame;
    std::lock_guard lock(m_);
    haveFrame_ = true;
  }
  auto [picture, held] = freePicture();
  const std::string_view before = held && *held ? std::string_view(**held) : std::string_view();
  auto ok = decodeToYuv(*frame, *picture, before);
  if (held) *held = ok ? frame : nullptr;
  if (!ok) {
    if (!std::exchange(decodeFailed_, true)) logf("video: frame not coded: {}", ok.error().message);
    return;
  }
  decodeFailed_ = false;
  const streamCfg cfg = getCfg();
  const EncoderSettings settings{picture->width, picture->height, cfg.videoBitrate, kMaxFps};
  const Size size{picture->width, picture->height, picture->pictureWidth, picture->pictureHeight};
  const auto now = MonoClock::now();
  bool failed;
  {
    std::lock_guard lock(m_);
    failed = std::exchange(encoderFailed_, false);
  }
  if (!encoder_ || failed || settings != settings_ || size != size_) {
    if (!openEncoder(size, settings)) return;
    key = true;
  }
  std::unique_lock lock(m_);
  // Counted from the key picture asked for last, which may still be being coded.
  if (now - lastKey_ >= std::chrono::milliseconds(cfg.keyIntervalMs)) key = true;
  if (key) lastKey_ = now;
  cv_.wait(lock, [&] { return !inFlight_ || stop_; });
  if (stop_) return;
  inFlight_ = true;
  lock.unlock();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_).count();
  encoder_->encode(std::move(picture), key, nextId_++, millis);
}

bool VideoStream::openEncoder(const Size& size, const EncoderSettings& settings) {
  closeEncoder();
  auto enc =
      H264Encoder::open(settings, [this](base::Result<CodedPicture> r) { coded(std::move(r)); });
  if (!enc) {
    logf("video: {}", enc.error().message);
    return false;
  }
  encoder_ = std::move(*enc);
  settings_ = settings;
  logf("video: coding {}x{} at up to {} kbit/s", settings.width, settings.height,
       settings.bitrate / 1000);
  std::lock_guard lock(m_);
  size_ = size;
  return true;
}

void VideoStream::closeEncoder() {
  // Destroyed without the lock: its last callbacks take it.
  encoder_.reset();
  std::lock_guard lock(m_);
  inFlight_ = false;
}

void VideoStream::coded(base::Result<CodedPicture> r) {
  std::vector<std::shared_ptr<SampleQueue>> viewers;
  Sample sample;
  {
    std::lock_guard lock(m_);
    if (!r) {
      logf("video: {}", r.error().message);
      encoderFailed_ = true;  // reopened with the next frame
    } else if (!r->unit.data.empty()) {
      const VideoFormat format{size_.codedW, size_.codedH, size_.pictureW, size_.pictureH, r->sets};
      if (!format_ || *format_ != format) format_ = std::make_shared<const VideoFormat>(format);
      AccessUnit unit = std::move(r->unit);
      // A key picture carries the parameter sets in-band too, so that a player reading a
      // recording through a change of size (which only the first init segment describes to
      // most) finds the new ones where the new size begins.
      if (unit.key) unit.data = withParameterSets(unit.data, r->sets);
      sample = std::make_shared<const VideoSample>(
          VideoSample{format_, std::move(unit), MonoClock::now()});
      viewers.assign(viewers_.begin(), viewers_.end());
    }
  }
  for (const auto& q : viewers) q->offer(sample);
  {
    std::lock_guard lock(m_);
    inFlight_ = false;
  }
  cv_.notify_all();
}

}  // namespace vistrel
