// Mic on ALSA's default capture device. The device is opened in its own rate and channel count
// (ALSA's own resampling is turned off so the rate is the device's), 32-bit floats when it offers
// them and 16-bit integers otherwise. A capture thread of its own fills blocks of the tap's size
// and hands each one on; it waits on the device with a timeout so that a stop never hangs on a
// device that delivers nothing.
#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>

#include "mic.h"

namespace {

constexpr int kWaitMs = 100;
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
  // Opened without blocking so that a device held by another program fails at once.
  if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return nullptr;
  PcmHandle pcm(raw);
  if (snd_pcm_nonblock(raw, 0) < 0) return nullptr;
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
    if (!pcm_) pcm_ = openDefault(format_);
    return format_;
  }

  void installTap(uint32_t frames, EachBuffer each) override {
    removeTap();
    tapFrames_ = frames;
    each_ = std::move(each);
  }

  void removeTap() override {
    quit_ = true;
    if (thread_.joinable()) {
      // The process may end from inside the callback; a thread cannot wait for itself.
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
    each_ = nullptr;
  }

  Result<> start() override {
    if (!pcm_) return fail("No microphone found.", 1);
    int err = snd_pcm_prepare(pcm_.get());
    if (err >= 0) err = snd_pcm_start(pcm_.get());
    if (err < 0) return fail(snd_strerror(err));
    running_ = true;
    if (each_ && !thread_.joinable()) {
      quit_ = false;
      thread_ = std::thread([this] { capture(); });
    }
    return {};
  }

  bool isRunning() const override { return running_; }

  void stop() override {
    if (!running_) return;
    removeTap();
    snd_pcm_drop(pcm_.get());
    running_ = false;
  }

 private:
  void capture() {
    snd_pcm_t* pcm = pcm_.get();
    std::shared_ptr<PcmBuffer> block;
    while (!quit_) {
      if (!block) block = PcmBuffer::create(format_, tapFrames_);
      if (!block) return;
      int ready = snd_pcm_wait(pcm, kWaitMs);
      if (quit_) return;
      if (ready < 0 && !recover(ready)) return;
      if (ready <= 0) continue;
      snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
      if (avail < 0) {
        if (!recover(int(avail))) return;
        continue;
      }
      uint32_t have = block->frameLength();
      auto want = std::min<snd_pcm_uframes_t>(tapFrames_ - have, snd_pcm_uframes_t(avail));
      if (want == 0) continue;
      snd_pcm_sframes_t got = snd_pcm_readi(pcm, frameAt(*block, have), want);
      if (got < 0) {
        if (!recover(int(got))) return;
        continue;
      }
      block->setFrameLength(have + uint32_t(got));
      if (block->frameLength() == tapFrames_) {
        each_(std::move(block));
        block = nullptr;
      }
    }
  }

  // After an overrun or a suspend the stream is prepared and started again; false when the
  // device is gone.
  bool recover(int err) {
    if (snd_pcm_recover(pcm_.get(), err, 1) < 0) return false;
    return snd_pcm_start(pcm_.get()) >= 0 || snd_pcm_state(pcm_.get()) == SND_PCM_STATE_RUNNING;
  }

  PcmHandle pcm_;
  PcmFormat format_;
  uint32_t tapFrames_ = 4096;
  EachBuffer each_;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  bool running_ = false;
};

}  // namespace

std::unique_ptr<Mic> Mic::create() { return std::make_unique<AlsaMic>(); }
