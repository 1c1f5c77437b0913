// The JPEG encoder of the platforms without an image framework of their own: libjpeg-turbo,
// compressing 32-bit BGRX samples (the alpha byte is ignored) as baseline 4:2:0 JPEG with the
// fast integer DCT and a restart marker after every row of MCUs. A frame is cut into strips of
// whole MCU rows that are encoded side by side on threads of the encoder's own and joined at
// their markers: the file is the one a single encoder would write, in a fraction of the time,
// and a reader can replace a row's bytes without touching the others (vistrel's island pill).
// One caller at a time (the serial worker owns it); calls block on the computation only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/fork_join.h"
#include "capture/stream.h"

namespace lenstrap {

class StripJpegEncoder final : public JpegEncoder {
 public:
  // Strips on as many threads as `threads` (the caller's included), at least one.
  explicit StripJpegEncoder(int threads = defaultThreads());
  ~StripJpegEncoder() override;
  // `quality` 0.1 to 1.0 becomes libjpeg's 10 to 100, rounded to the nearest.
  base::Result<std::string> encode(const Sample& sample, double quality) override;
  // The most bytes the encoding of a width x height image can take, at any quality.
  static std::uint64_t largestJpeg(int width, int height);
  // Up to four, fewer on a machine with fewer cores.
  static int defaultThreads();

  struct Strip;  // one libjpeg compressor and its output

 private:
  base::ForkJoin pool_;
  std::vector<std::unique_ptr<Strip>> strips_;
};

}  // namespace lenstrap
