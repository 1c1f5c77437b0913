// The encoder on VideoToolbox: a compression session in real time, Baseline, no reordering. Its
// pictures go in through the session's own pool of NV12 buffers (full range, as JPEG's samples
// are); what it codes comes back on VideoToolbox's thread, or inside the call that gave the
// picture, and is handed on from a serial queue of this encoder's own, so that the Output is
// never called on the caller's thread, as on Linux.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreMedia/CoreMedia.h>
#include <CoreVideo/CoreVideo.h>
#include <VideoToolbox/VideoToolbox.h>
#include <dispatch/dispatch.h>

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "vistrel/video/h264_encoder.h"

namespace vistrel {

namespace {

// Owns one Core Foundation reference.
template <class T>
struct CfRef {
  T ref = nullptr;
  CfRef() = default;
  explicit CfRef(T r) : ref(r) {}
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  ~CfRef() {
    if (ref) CFRelease(ref);
  }
};

CfRef<CFNumberRef> number(int32_t v) {
  return CfRef<CFNumberRef>(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v));
}

void setProperty(VTCompressionSessionRef s, CFStringRef key, CFTypeRef value) {
  VTSessionSetProperty(s, key, value);
}

void setNumber(VTCompressionSessionRef s, CFStringRef key, int32_t v) {
  auto n = number(v);
  setProperty(s, key, n.ref);
}

// The pool's buffers: NV12 at the session's size, full range.
CfRef<CFDictionaryRef> sourceAttributes(int width, int height) {
  auto format = number(static_cast<int32_t>(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange));
  auto w = number(width), h = number(height);
  const void* keys[] = {kCVPixelBufferPixelFormatTypeKey, kCVPixelBufferWidthKey,
                        kCVPixelBufferHeightKey};
  const void* values[] = {format.ref, w.ref, h.ref};
  return CfRef<CFDictionaryRef>(CFDictionaryCreate(
      nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// A picture as Output takes it, with the id it was given.
struct Delivery {
  H264Encoder::Output* out;
  base::Result<CodedPicture> result;
};

void deliver(void* context) {
  auto* d = static_cast<Delivery*>(context);
  (*d->out)(std::move(d->result));
  delete d;
}

void nothing(void*) {}

// NAL units with lengths of `lengthSize` bytes, rewritten with 4-byte lengths.
base::Result<std::string> withFourByteLengths(const std::string& data, int lengthSize) {
  if (lengthSize == 4) return data;
  std::string out;
  for (size_t at = 0; at < data.size();) {
    size_t n = 0;
    for (int i = 0; i < lengthSize; ++i) n = n << 8 | static_cast<uint8_t>(data[at + i]);
    at += static_cast<size_t>(lengthSize);
    if (at + n > data.size()) return base::fail("videotoolbox: a NAL unit past the sample's end");
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>(n >> shift & 0xff));
    out.append(data, at, n);
    at += n;
  }
  return out;
}

// The coded picture in `sample`: its NAL units, whether it is a sync sample, and the stream's
// parameter sets from its format description.
base::Result<CodedPicture> fromSample(CMSampleBufferRef sample) {
  CodedPicture pic;
  CMBlockBufferRef block = CMSampleBufferGetDataBuffer(sample);
  CMFormatDescriptionRef format = CMSampleBufferGetFormatDescription(sample);
  if (!block || !format) return base::fail("videotoolbox: a sample without its data");
  std::string data(CMBlockBufferGetDataLength(block), '\0');
  if (CMBlockBufferCopyDataBytes(block, 0, data.size(), data.data()) != 0)
    return base::fail("videotoolbox: the sample's data could not be read");
  std::string* sets[2] = {&pic.sets.sps, &pic.sets.pps};
  int lengthSize = 4;
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (CMVideoFormatDescriptionGetH264ParameterSetAtIndex(format, i, &bytes, &size, nullptr,
                                                           &lengthSize) != 0 ||
        !bytes)
      return base::fail("videotoolbox: no parameter sets");
    sets[i]->assign(reinterpret_cast<const char*>(bytes), size);
  }
  auto units = withFourByteLengths(data, lengthSize);
  if (!units) return std::unexpected(units.error());
  pic.unit.data = std::move(*units);
  // A sample without the NotSync attachment is a sync sample.
  pic.unit.key = true;
  if (CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sample, false)) {
    if (CFArrayGetCount(attachments) > 0) {
      auto dict = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(attachments, 0));
      if (dict && CFDictionaryGetValue(dict, kCMSampleAttachmentKey_NotSync)) pic.unit.key = false;
    }
  }
  return pic;
}

class VideoToolboxEncoder final : public H264Encoder {
 public:
  explicit VideoToolboxEncoder(Output out)
      : out_(std::move(out)),
        queue_(dispatch_queue_create("vistrel.h264", DISPATCH_QUEUE_SERIAL)) {}

  base::Result<void> start(const EncoderSettings& s) {
    auto attributes = sourceAttributes(s.width, s.height);
    VTCompressionSessionRef session = nullptr;
    const OSStatus rc = VTCompressionSessionCreate(
        nullptr, s.width, s.height, kCMVideoCodecType_H264, nullptr, attributes.ref, nullptr,
        &VideoToolboxEncoder::onCoded, this, &session);
    if (rc != 0 || !session)
      return base::fail(
          fmt::format("videotoolbox: cannot start a {}x{} session ({})", s.width, s.height, rc));
    session_ = session;
    setProperty(session_, kVTCompressionPropertyKey_RealTime, kCFBooleanTrue);
    setProperty(session_, kVTCompressionPropertyKey_AllowFrameReordering, kCFBooleanFalse);
    setProperty(session_, kVTCompressionPropertyKey_ProfileLevel,
                kVTProfileLevel_H264_Baseline_AutoLevel);
    setNumber(session_, kVTCompressionPropertyKey_AverageBitRate, s.bitrate);
    // Key pictures come when the stream asks for them.
    setNumber(session_, kVTCompressionPropertyKey_MaxKeyFrameInterval, 1 << 30);
    setNumber(session_, kVTCompressionPropertyKey_ExpectedFrameRate,
              static_cast<int32_t>(s.maxFps));
    // The ceiling over each second, in bytes.
    auto bytes = number(s.bitrate / 8), second = number(1);
    const void* limits[] = {bytes.ref, second.ref};
    CfRef<CFArrayRef> rate(CFArrayCreate(nullptr, limits, 2, &kCFTypeArrayCallBacks));
    setProperty(session_, kVTCompressionPropertyKey_DataRateLimits, rate.ref);
    // JPEG's samples: BT.601's matrix, sRGB's primaries (those of BT.709).
    setProperty(session_, kVTCompressionPropertyKey_ColorPrimaries,
                kCVImageBufferColorPrimaries_ITU_R_709_2);
    setProperty(session_, kVTCompressionPropertyKey_TransferFunction,
                kCVImageBufferTransferFunction_ITU_R_709_2);
    setProperty(session_, kVTCompressionPropertyKey_YCbCrMatrix,
                kCVImageBufferYCbCrMatrix_ITU_R_601_4);
    VTCompressionSessionPrepareToEncodeFrames(session_);
    return {};
  }

  ~VideoToolboxEncoder() override {
    if (session_) {
      VTCompressionSessionCompleteFrames(session_, kCMTimeInvalid);
      VTCompressionSessionInvalidate(session_);
      CFRelease(session_);
    }
    // Whatever the session handed on has been delivered once this returns.
    dispatch_sync_f(queue_, nullptr, nothing);
    dispatch_release(queue_);
  }

  void encode(std::shared_ptr<const YuvPicture> picture, bool key, uint64_t id,
              int64_t millis) override {
    auto ok = give(*picture, key, id, millis);
    if (!ok) dispatch_async_f(queue_, new Delivery{&out_, std::unexpected(ok.error())}, deliver);
  }

 private:
  base::Result<void> give(const YuvPicture& p, bool key, uint64_t id, int64_t millis) {
    CVPixelBufferPoolRef pool = VTCompressionSessionGetPixelBufferPool(session_);
    CVPixelBufferRef buffer = nullptr;
    if (!pool || CVPixelBufferPoolCreatePixelBuffer(nullptr, pool, &buffer) != 0 || !buffer)
      return base::fail("videotoolbox: no buffer for a picture");
    CfRef<CVPixelBufferRef> owned(buffer);
    fill(buffer, p);
    CfRef<CFDictionaryRef> options;
    if (key) {
      const void* keys[] = {kVTEncodeFrameOptionKey_ForceKeyFrame};
      const void* values[] = {kCFBooleanTrue};
      options.ref = CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks);
    }
    const OSStatus rc = VTCompressionSessionEncodeFrame(
        session_, buffer, CMTimeMake(millis, 1000), kCMTimeInvalid, options.ref,
        reinterpret_cast<void*>(static_cast<uintptr_t>(id)), nullptr);
    if (rc != 0) return base::fail(fmt::format("videotoolbox: coding a picture failed ({})", rc));
    return {};
  }

  // I420 into the buffer's NV12 planes: the luma rows as they are, the chroma interleaved.
  static void fill(CVPixelBufferRef b, const YuvPicture& p) {
    CVPixelBufferLockBaseAddress(b, 0);
    auto* y = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 0));
    auto* uv = static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, 1));
    const size_t yRow = CVPixelBufferGetBytesPerRowOfPlane(b, 0);
    const size_t uvRow = CVPixelBufferGetBytesPerRowOfPlane(b, 1);
    if (y && uv) {
      for (int r = 0; r < p.height; ++r)
        std::memcpy(y + yRow * static_cast<size_t>(r), p.yRow(r), static_cast<size_t>(p.width));
      for (int r = 0; r < p.height / 2; ++r) {
        const uint8_t* cb = p.cb.data() + static_cast<size_t>(r) * p.cStride;
        const uint8_t* cr = p.cr.data() + static_cast<size_t>(r) * p.cStride;
        uint8_t* out = uv + uvRow * static_cast<size_t>(r);
        for (int x = 0; x < p.width / 2; ++x) out[2 * x] = cb[x], out[2 * x + 1] = cr[x];
      }
    }
    CVPixelBufferUnlockBaseAddress(b, 0);
  }

  static void onCoded(void* self, void* frame, OSStatus status, VTEncodeInfoFlags flags,
                      CMSampleBufferRef sample) {
    auto* e = static_cast<VideoToolboxEncoder*>(self);
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(frame));
    base::Result<CodedPicture> result = CodedPicture{};
    if (status != 0) {
      result = base::fail(fmt::format("videotoolbox: coding a picture failed ({})", status));
    } else if (sample && !(flags & kVTEncodeInfo_FrameDropped)) {
      result = fromSample(sample);
    }
    if (result) result->id = id;
    dispatch_async_f(e->queue_, new Delivery{&e->out_, std::move(result)}, deliver);
  }

  Output out_;
  dispatch_queue_t queue_;
  VTCompressionSessionRef session_ = nullptr;
};

}  // namespace

base::Result<std::unique_ptr<H264Encoder>> H264Encoder::open(const EncoderSettings& settings,
                                                             Output output) {
  if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2)
    return base::fail(
        fmt::format("videotoolbox: cannot code {}x{}", settings.width, settings.height));
  auto e = std::make_unique<VideoToolboxEncoder>(std::move(output));
  if (auto ok = e->start(settings); !ok) return std::unexpected(ok.error());
  return e;
}

}  // namespace vistrel
