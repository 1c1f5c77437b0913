// The JPEG encoder of the platforms without an image framework of their own: TurboJPEG,
// compressing 32-bit BGRX samples (the alpha byte is ignored) as baseline 4:2:0 JPEG. One
// encoder per thread: the serial worker owns it; calls block on the computation only.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/stream.h"

namespace lenstrap {

class TurboJpegEncoder final : public JpegEncoder {
 public:
  TurboJpegEncoder();
  ~TurboJpegEncoder() override;
  // `quality` 0.1 to 1.0 becomes TurboJPEG's 10 to 100, rounded to the nearest.
  base::Result<std::string> encode(const Sample& sample, double quality) override;
  // The most bytes the encoding of a width x height image can take, at any quality.
  static std::uint64_t largestJpeg(int width, int height);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace lenstrap
