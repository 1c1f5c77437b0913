// Bilinear scaling of one 8-bit plane (a JPEG frame's luma, or one of its chroma planes) with
// scale.h's arithmetic: pixel centres at half-pixel positions, every sample computed in 64-bit
// reals in the formula's order, so that a plane scales to the same bytes on every machine (the
// unit is built without floating-point contraction for that reason). Const, so any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "vistrel/frames/scale.h"

namespace vistrel {

// One output row at a time, for a caller that holds only a few source rows at once. The output
// rows' source rows never go backwards as y grows.
class PlaneScaler {
 public:
  // srcW × srcH samples to rows outW wide, each output sample's step in source samples being
  // xRatio across and yRatio down. A plane scaled on its own to outW × outH takes srcW / outW
  // and srcH / outH; a chroma plane takes its frame's luma ratios, so that its samples sit where
  // the luma's do.
  PlaneScaler(int srcW, int srcH, int outW, double xRatio, double yRatio);

  using Rows = RowScaler::Rows;
  Rows rowsFor(int y) const;

  // Output row `rows`, outW samples at `out`, from the source rows it names (srcW samples each).
  void row(const Rows& rows, const uint8_t* src0, const uint8_t* src1, uint8_t* out) const;

  // Every output column's taps, and for the kernel that blends four columns per instruction,
  // the same weights in an array of their own and, for each four columns whose taps all lie in
  // the 16 samples from the first one's i0 (inside the row), where each tap lies in them.
  struct Columns {
    std::vector<ScaleTap> taps;
    std::vector<double> fx;
    std::vector<uint8_t> inSpan;  // per four columns: 1 when they fit in 16 samples
    // Per four columns, 64 bytes: the byte shuffles that put, in each of four doubles, the
    // column's i0 sample (the first 32 bytes), then its i1 sample, of those 16 into the low byte.
    std::vector<uint8_t> spanIndex;
    // Per eight columns whose taps lie in the 32 samples from the first one's i0 (inside the
    // row), one bit for each of those samples they read up to the last; else 0.
    std::vector<uint32_t> groupSpan;
  };

 private:
  using Kernel = void (*)(const uint8_t*, const uint8_t*, double, const Columns&, uint8_t*);
  int srcH_;
  double yr_;
  Columns cols_;
  Kernel kernel_;
};

}  // namespace vistrel
