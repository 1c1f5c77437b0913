// Mic on ALSA's default capture device. The device is opened in its own rate and channel count
// (ALSA's own resampling is turned off so the rate is the device's), 32-bit floats when it offers
// them and 16-bit integers otherwise. A capture thread of its own fills blocks of the tap's size
// and hands each one on; it waits on the device with a timeout so that a stop never hangs on a
// device that delivers nothing, reports the device lost when it fails for good, and keeps the
// time of its last frames for the session to see a device that went silent. libpulse can
// deadlock the thread inside the pulse plugin when its server dies, so a stop waits for it a
// moment only, and the thread uses nothing that a stop takes away. Opening waits at most
// kSoundAnswerLimit for the sound system to answer.
#include <alsa/asoundlib.h>

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "speech/audio/mic.h"
#include "speech/deadline.h"

namespace murmelo {
namespace {

constexpr int kWaitMs = 100;
// How long a stop waits for the capture thread to end before leaving it behind.
constexpr auto kQuitWait = std::chrono::seconds(1);
using Clock = std::chrono::steady_clock;
constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;

struct PcmClose {
  void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmClose>;

struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};

// Opens the default capture device and fixes its parameters; the format stays empty on failure.
PcmHandle openDefault(PcmFormat& format) {
  snd_pcm_t* raw = nullptr;
  // Opened without blocking so that a device held by another program fails at once, and kept so:
  // a blocking read waits for ever on a sound server that died or stopped.
  if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
  PcmHandle pcm(raw);
  snd_pcm_hw_params_t* hwRaw = nullptr;
  if (snd_pcm_hw_params_malloc(&hwRaw) < 0) return nullptr;
  std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(hwRaw);
  if (snd_pcm_hw_params_any(raw, hwRaw) < 0) return nullptr;
  if (snd_pcm_hw_params_set_access(raw, hwRaw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return nullptr;
  SampleLayout layout = SampleLayout::float32;
  if (snd_pcm_hw_params_set_format(raw, hwRaw, SND_PCM_FORMAT_FLOAT) < 0) {
    layout = SampleLayout::int16;
    if (snd_pcm_hw_params_set_format(raw, hwRaw, SND_PCM_FORMAT_S16) < 0) return nullptr;
  }
  snd_pcm_hw_params_set_rate_resample(raw, hwRaw, 0);
  unsigned channels = kPreferredChannels;
  if (snd_pcm_hw_params_set_channels_near(raw, hwRaw, &channels) < 0) return nullptr;
  unsigned rate = kPreferredRate;
  if (snd_pcm_hw_params_set_rate_near(raw, hwRaw, &rate, nullptr) < 0) return nullptr;
  // Short periods keep the latency low; the buffer rides out a busy moment of the capture thread.
  snd_pcm_uframes_t period = 1024, buffer = 16384;
  snd_pcm_hw_params_set_period_size_near(raw, hwRaw, &period, nullptr);
  snd_pcm_hw_params_set_buffer_size_near(raw, hwRaw, &buffer);
  if (snd_pcm_hw_params(raw, hwRaw) < 0) return nullptr;
  if (rate == 0 || channels == 0) return nullptr;
  format = PcmFormat{double(rate), channels, layout};
  return pcm;
}

// 1 when the device has frames to read, 0 when it had none within kWaitMs, else a negated errno.
// Unlike snd_pcm_wait, which loops for as long as a plugin's descriptor is ready without frames
// (the pulse plugin's, on a sound server that stopped), this never waits longer than that.
int waitForFrames(snd_pcm_t* pcm) {
  int n = snd_pcm_poll_descriptors_count(pcm);
  if (n <= 0) return n < 0 ? n : -EIO;
  std::vector<pollfd> fds(static_cast<std::size_t>(n));
  if (snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(n)) < 0) return -EIO;
  int ready = ::poll(fds.data(), nfds_t(n), kWaitMs);
  if (ready < 0) return errno == EINTR ? 0 : -errno;
  if (ready == 0) return 0;
  unsigned short revents = 0;
  if (int err = snd_pcm_poll_descriptors_revents(pcm, fds.data(), unsigned(n), &revents); err < 0)
    return err;
  if (revents & (POLLERR | POLLNVAL)) return -EIO;
  if (revents & POLLIN) return 1;
  // Ready without frames: a short pause keeps this from spinning.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return 0;
}

void* frameAt(PcmBuffer& b, uint32_t frame) {
  std::size_t sample = std::size_t(frame) * b.format().channels;
  if (b.format().layout == SampleLayout::float32) return b.floats().data() + sample;
  return b.int16s().data() + sample;
}

class AlsaMic final : public Mic {
 public:
  ~AlsaMic() override {
    removeTap();
    stop();
  }

  PcmFormat inputFormat() override {
    if (pcm_ || unanswered_) return format_;
    struct Opened {
      PcmHandle pcm;
      PcmFormat format;
    };
    auto opened = withDeadline<std::shared_ptr<Opened>>(kSoundAnswerLimit, [] {
      auto o = std::make_shared<Opened>();
      o->pcm = openDefault(o->format);
      return o;
    });
    if (!opened) {
      unanswered_ = true;
      return format_;
    }
    pcm_ = std::move((*opened)->pcm);
    format_ = (*opened)->format;
    return format_;
  }

  std::string noInputReason() const override {
    if (unanswered_)
      return "the sound system did not answer within " + std::to_string(kSoundAnswerLimit.count()) +
             " seconds.";
    return Mic::noInputReason();
  }

  void onLost(std::function<void(const std::string&)> lost) override { lost_ = std::move(lost); }

  Clock::duration sinceFrames() const override {
    if (!running_) return {};
    return Clock::now().time_since_epoch() - Clock::duration(lastFrames_->load());
  }

  void installTap(uint32_t frames, EachBuffer each) override {
    removeTap();
    tapFrames_ = frames;
    each_ = std::move(each);
  }

  void removeTap() override {
    *quit_ = true;
    if (thread_.joinable()) {
      // The process may end from inside the callback (a thread cannot wait for itself), and a
      // thread stuck in the sound library is left behind.
      if (thread_.get_id() != std::this_thread::get_id() &&
          exited_.wait_for(kQuitWait) == std::future_status::ready)
        thread_.join();
      else
        thread_.detach();
    }
    each_ = nullptr;
  }

  base::Result<> start() override {
    if (!pcm_) return base::fail("No microphone found.", 1);
    int err = snd_pcm_prepare(pcm_.get());
    if (err >= 0) err = snd_pcm_start(pcm_.get());
    if (err < 0) return base::fail(snd_strerror(err));
    running_ = true;
    if (each_ && !thread_.joinable()) {
      quit_ = std::make_shared<std::atomic<bool>>(false);
      *lastFrames_ = Clock::now().time_since_epoch().count();
      auto exited = std::make_shared<std::promise<void>>();
      exited_ = exited->get_future();
      // The thread holds its own callbacks and flags: a stop that leaves it behind touches none.
      thread_ = std::thread([pcm = pcm_.get(), format = format_, frames = tapFrames_, each = each_,
                             lost = lost_, quit = quit_, last = lastFrames_, exited] {
        if (auto why = capture(pcm, format, frames, each, *quit, *last); why && !*quit && lost)
          lost(*why);
        exited->set_value();
      });
    }
    return {};
  }

  bool isRunning() const override { return running_; }

  // Only the capture thread is ended: dropping the stream waits for the sound server's answer,
  // which a stopped server never gives, and the device is closed with the process.
  void stop() override {
    if (!running_) return;
    removeTap();
    running_ = false;
  }

 private:
  // The capture thread's loop: blocks of `frames` frames to `each` until `quit`; returns why
  // capture ended on its own, or nothing when it was told to quit.
  static std::optional<std::string> capture(snd_pcm_t* pcm, const PcmFormat& format,
                                            uint32_t frames, const EachBuffer& each,
                                            const std::atomic<bool>& quit,
                                            std::atomic<Clock::rep>& lastFrames) {
    std::shared_ptr<PcmBuffer> block;
    const std::string stopped = "the microphone stopped.";
    while (!quit) {
      if (!block) block = PcmBuffer::create(format, frames);
      if (!block) return stopped;
      int ready = waitForFrames(pcm);
      if (quit) return std::nullopt;
      if (ready < 0 && !recover(pcm, ready)) return stopped;
      if (ready <= 0) continue;
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
      if (avail < 0) {
        if (!recover(pcm, int(avail))) return stopped;
        continue;
      }
      uint32_t have = block->frameLength();
      auto want = std::min<snd_pcm_uframes_t>(frames - have, snd_pcm_uframes_t(avail));
      if (want == 0) continue;
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, frameAt(*block, have), want);
      if (got == -EAGAIN) continue;
      if (got < 0) {
        if (!recover(pcm, int(got))) return stopped;
        continue;
      }
      if (got > 0) lastFrames = Clock::now().time_since_epoch().count();
      block->setFrameLength(have + uint32_t(got));
      if (block->frameLength() == frames) {
        each(std::move(block));
        block = nullptr;
      }
    }
    return std::nullopt;
  }

  // After an overrun or a suspend the stream is prepared and started again; false when the
  // device is gone.
  static bool recover(snd_pcm_t* pcm, int err) {
    if (snd_pcm_recover(pcm, err, 1) < 0) return false;
    return snd_pcm_start(pcm) >= 0 || snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
  }

  PcmHandle pcm_;
  PcmFormat format_;
  uint32_t tapFrames_ = 4096;
  EachBuffer each_;
  std::function<void(const std::string&)> lost_;
  bool unanswered_ = false;
  // Shared with the capture thread, which may outlive a stop.
  std::shared_ptr<std::atomic<Clock::rep>> lastFrames_ =
      std::make_shared<std::atomic<Clock::rep>>(0);
  std::shared_ptr<std::atomic<bool>> quit_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
  std::future<void> exited_;
  bool running_ = false;
};

}  // namespace

std::unique_ptr<Mic> Mic::create() { return std::make_unique<AlsaMic>(); }

}  // namespace murmelo
