// The encoder on OpenH264: its real-time screen-content mode, one worker thread that codes the
// pictures in order and hands each to the Output, as VideoToolbox's own queue does on a Mac.
#include <wels/codec_api.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/thread_name.h"
#include "vistrel/video/h264_encoder.h"

namespace vistrel {

namespace {

struct DestroyEncoder {
  void operator()(ISVCEncoder* e) const {
    e->Uninitialize();
    WelsDestroySVCEncoder(e);
  }
};
using EncoderHandle = std::unique_ptr<ISVCEncoder, DestroyEncoder>;

// Threads for the slices of a picture. In this mode a phone's full-size picture of a busy UI
// takes about 19 ms on one core here, more than a 60th of a second, and two slices on two
// threads bring it to 16 ms; a smaller picture is quicker on one, and one slice costs fewer
// bytes (bench/README.md, "Video").
int threadsFor(const EncoderSettings& s) { return s.width * s.height >= 1'500'000 ? 2 : 1; }

SEncParamExt paramsFor(ISVCEncoder& e, const EncoderSettings& s) {
  SEncParamExt p;
  e.GetDefaultParams(&p);
  p.iUsageType = SCREEN_CONTENT_REAL_TIME;
  p.iPicWidth = s.width;
  p.iPicHeight = s.height;
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = s.bitrate;
  p.iMaxBitrate = s.bitrate;
  p.fMaxFrameRate = static_cast<float>(s.maxFps);
  p.iTemporalLayerNum = 1;
  p.iSpatialLayerNum = 1;
  // Key pictures come when the stream asks for them (a new viewer, the preset's interval).
  p.uiIntraPeriod = 0;
  // One SPS and PPS for the whole stream, so that every IDR picture fits the one init segment.
  p.eSpsPpsIdStrategy = CONSTANT_ID;
  p.bPrefixNalAddingCtrl = false;
  p.bEnableSSEI = false;
  p.iEntropyCodingModeFlag = 0;  // CAVLC: Baseline
  // A still screen codes to almost nothing; a picture is never skipped to save bits, as a
  // skipped picture would leave the viewer on an older screen.
  p.bEnableFrameSkip = false;
  p.iMultipleThreadIdc = static_cast<unsigned short>(threadsFor(s));
  // The ceiling bends for a key picture rather than blur it: a still screen shows its key picture
  // for as long as it stays still. Left to itself, the rate control coded a busy phone screen's
  // key picture in 34 KB at 35.7 dB (luma PSNR against the JPEG); at most QP 28 it takes 130 KB
  // and keeps 39 dB. The floor keeps a small change from being coded finer than it is seen.
  p.iMinQp = 16;
  p.iMaxQp = 28;
  SSpatialLayerConfig& l = p.sSpatialLayers[0];
  l.iVideoWidth = s.width;
  l.iVideoHeight = s.height;
  l.fFrameRate = static_cast<float>(s.maxFps);
  l.iSpatialBitrate = s.bitrate;
  l.iMaxSpatialBitrate = s.bitrate;
  l.uiProfileIdc = PRO_BASELINE;
  l.uiLevelIdc = LEVEL_UNKNOWN;  // the encoder picks the level the size and rate need
  l.sSliceArgument.uiSliceMode = threadsFor(s) > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
  l.sSliceArgument.uiSliceNum = static_cast<unsigned int>(threadsFor(s));
  // JPEG's samples as they are: full range, BT.601's matrix, sRGB's primaries and transfer.
  l.bVideoSignalTypePresent = true;
  l.uiVideoFormat = 5;  // unspecified
  l.bFullRange = true;
  l.bColorDescriptionPresent = true;
  l.uiColorPrimaries = 1;            // BT.709, the primaries of sRGB
  l.uiTransferCharacteristics = 13;  // IEC 61966-2-1 (sRGB)
  l.uiColorMatrix = 6;               // SMPTE 170M (BT.601)
  return p;
}

base::Result<EncoderHandle> openEncoder(const EncoderSettings& s) {
  ISVCEncoder* raw = nullptr;
  if (WelsCreateSVCEncoder(&raw) != 0 || raw == nullptr)
    return base::fail("openh264: cannot create an encoder");
  EncoderHandle e(raw);
  int quiet = WELS_LOG_QUIET;
  e->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
  SEncParamExt p = paramsFor(*e, s);
  if (int rc = e->InitializeExt(&p); rc != cmResultSuccess)
    return base::fail(
        fmt::format("openh264: cannot start a {}x{} encoder (error {})", s.width, s.height, rc));
  int format = videoFormatI420;
  e->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
  return e;
}

struct Job {
  std::shared_ptr<const YuvPicture> picture;
  bool key;
  uint64_t id;
  int64_t millis;
};

class OpenH264Encoder final : public H264Encoder {
 public:
  OpenH264Encoder(EncoderHandle e, Output out) : e_(std::move(e)), out_(std::move(out)) {
    worker_ = std::thread([this] { work(); });
  }

  ~OpenH264Encoder() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    worker_.join();
  }

  void encode(std::shared_ptr<const YuvPicture> picture, bool key, uint64_t id,
              int64_t millis) override {
    {
      std::lock_guard lock(m_);
      jobs_.push_back({std::move(picture), key, id, millis});
    }
    cv_.notify_one();
  }

 private:
  void work() {
    base::setThreadName("h264 encoder");
    bool failed = false;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (failed) {
        out_(base::fail("openh264: the encoder failed before"));
        continue;
      }
      auto coded = code(job);
      failed = !coded;
      // The picture is free again before its coded form is handed back.
      job.picture.reset();
      out_(std::move(coded));
    }
  }

  base::Result<CodedPicture> code(const Job& job) {
    const YuvPicture& p = *job.picture;
    SSourcePicture src{};
    src.iColorFormat = videoFormatI420;
    src.iPicWidth = p.width;
    src.iPicHeight = p.height;
    src.iStride[0] = p.yStride;
    src.iStride[1] = src.iStride[2] = p.cStride;
    // OpenH264 reads the planes only.
    src.pData[0] = const_cast<uint8_t*>(p.y.data());
    src.pData[1] = const_cast<uint8_t*>(p.cb.data());
    src.pData[2] = const_cast<uint8_t*>(p.cr.data());
    src.uiTimeStamp = job.millis;
    if (job.key) e_->ForceIntraFrame(true);
    SFrameBSInfo info{};
    if (int rc = e_->EncodeFrame(&src, &info); rc != cmResultSuccess)
      return base::fail(fmt::format("openh264: coding a picture failed (error {})", rc));
    CodedPicture out;
    out.id = job.id;
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) {
      out.sets = sets_;
      return out;
    }
    std::string annexB;
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layer = info.sLayerInfo[l];
      size_t n = 0;
      for (int i = 0; i < layer.iNalCount; ++i) n += static_cast<size_t>(layer.pNalLengthInByte[i]);
      annexB.append(reinterpret_cast<const char*>(layer.pBsBuf), n);
    }
    auto unit = fromAnnexB(annexB, sets_);
    if (!unit) return std::unexpected(unit.error());
    out.unit = std::move(*unit);
    out.sets = sets_;
    return out;
  }

  EncoderHandle e_;
  Output out_;
  ParameterSets sets_;  // the worker's alone
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace

base::Result<std::unique_ptr<H264Encoder>> H264Encoder::open(const EncoderSettings& settings,
                                                             Output output) {
  auto e = openEncoder(settings);
  if (!e) return std::unexpected(e.error());
  return std::make_unique<OpenH264Encoder>(std::move(*e), std::move(output));
}

}  // namespace vistrel
