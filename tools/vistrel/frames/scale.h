// Bilinear scaling of RGBA frames, with pixel centres at half-pixel positions and every channel
// computed in 64-bit reals, so that a frame scales to the same bytes on every machine (the unit
// is built without floating-point contraction for that reason). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "vistrel/frames/image.h"

namespace vistrel {

// The size a W × H frame is sent at under the width limit `maxW`: maxW wide and in proportion
// high (rounded down, at least 1) when 0 < maxW < W, else W × H unchanged.
std::pair<int, int> outputSize(int width, int height, int maxW);

// Where output sample i (a column or a row) reads a source `size` samples long whose step in
// output samples is `ratio`: the two neighbouring source indices, clamped to the source, and the
// weight of the second, taken before clamping.
struct ScaleTap {
  int i0;
  int i1;
  double f;
};
ScaleTap scaleTap(int i, double ratio, int size);

// `src` resampled to outW × outH (both at least 1; src not empty).
RgbaImage scaleBilinear(const RgbaImage& src, int outW, int outH);

// Where one output column samples a source row: byte offsets of its two pixels and the weight of
// the second.
struct ScaleColumn {
  int off0;
  int off1;
  double fx;
};

// Every output column's taps, and for the kernels that blend four columns per instruction the
// same weights in an array of their own and how to read each four columns' source pixels.
struct ScaleColumns {
  std::vector<ScaleColumn> taps;
  std::vector<double> fx;
  // Columns 4k..4k+3: `span` when all their source pixels lie in the 32 bytes from column 4k's
  // off0 (inside the row), `pairs` when each column's two taps are adjacent pixels (off1 =
  // off0 + 4), else `pixels`.
  enum class Quad : uint8_t { pixels, pairs, span };
  std::vector<Quad> quads;
  // For a `span` quad k, at 8k..8k+7: which of those 32 bytes' pixels are each column's p00 and
  // p10, in column order.
  std::vector<int32_t> spanPixels;
};

// The same scaling one output row at a time, for a caller that holds only a few source rows at
// once (a frame being decoded in bands): row by row it gives the very bytes scaleBilinear gives.
// The output rows' source rows never go backwards as y grows. Const, so any thread.
class RowScaler {
 public:
  RowScaler(int srcW, int srcH, int outW, int outH);

  // The two source rows output row y blends (r1 is r0 or r0 + 1) and the weight of r1.
  struct Rows {
    int r0;
    int r1;
    double fy;
  };
  Rows rowsFor(int y) const;

  // Output row `rows` was asked for, outW pixels at `out`, from the source rows it names.
  void row(const Rows& rows, const uint8_t* src0, const uint8_t* src1, uint8_t* out) const;

 private:
  using Kernel = void (*)(const uint8_t*, const uint8_t*, double, const ScaleColumns&, uint8_t*);
  int srcH_;
  double yr_;
  ScaleColumns cols_;
  Kernel kernel_;
};

}  // namespace vistrel
