#include "capture/stream_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lenstrap {

struct TurboJpegEncoder::Handle {
  tjhandle h = tjInitCompress();
  ~Handle() {
    if (h) tjDestroy(h);
  }
};

TurboJpegEncoder::TurboJpegEncoder() : handle_(std::make_unique<Handle>()) {}
TurboJpegEncoder::~TurboJpegEncoder() = default;

std::uint64_t TurboJpegEncoder::largestJpeg(int width, int height) {
  return tjBufSize(width, height, TJSAMP_420);
}

base::Result<std::string> TurboJpegEncoder::encode(const Sample& s, double quality) {
  if (!handle_->h) return base::fail(fmt::format("jpeg encoder: {}", tjGetErrorStr2(nullptr)));
  if (!s.pixels || s.width <= 0 || s.height <= 0 || s.stride < std::size_t(s.width) * 4)
    return base::fail("jpeg encoder: no image");
  int q = static_cast<int>(std::lround(std::clamp(quality, 0.01, 1.0) * 100));
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(handle_->h, s.pixels, s.width, static_cast<int>(s.stride), s.height,
                       TJPF_BGRX, &out, &size, TJSAMP_420, q, TJFLAG_FASTDCT);
  std::unique_ptr<unsigned char, decltype(&tjFree)> owned(out, &tjFree);
  if (rc != 0) return base::fail(fmt::format("jpeg encoder: {}", tjGetErrorStr2(handle_->h)));
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace lenstrap
