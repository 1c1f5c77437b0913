#include "vistrel/scale_plane.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__) && !defined(VISTREL_SCALE_PORTABLE) && !defined(VISTREL_SCALE_NO_AVX2)
#include <immintrin.h>
// Chosen at run time, so the build still runs on x86-64 machines without AVX2.
#define VISTREL_PLANE_AVX2 1
#endif

namespace vistrel {

namespace {

using Columns = PlaneScaler::Columns;

// The formula, one sample: each row's lerp by fx, then the lerp between them by fy, + 0.5
// truncated toward zero (the values are 0..255).
inline uint8_t sample(const uint8_t* r0, const uint8_t* r1, const ScaleTap& t, double fy) {
  const double p00 = r0[t.i0], p01 = r1[t.i0];
  const double top = p00 + (static_cast<double>(r0[t.i1]) - p00) * t.f;
  const double bottom = p01 + (static_cast<double>(r1[t.i1]) - p01) * t.f;
  return static_cast<uint8_t>(top + (bottom - top) * fy + 0.5);
}

void scaleRow(const uint8_t* r0, const uint8_t* r1, double fy, const Columns& c, uint8_t* out) {
  const int n = static_cast<int>(c.taps.size());
  for (int i = 0; i < n; ++i) out[i] = sample(r0, r1, c.taps[static_cast<size_t>(i)], fy);
}

#ifdef VISTREL_PLANE_AVX2

#define VISTREL_AVX2 __attribute__((target("avx2")))

// One row's lerp by fx for four columns, from the 16 samples at `at` and where their taps lie.
VISTREL_AVX2 inline __m256d rowLerp(const uint8_t* at, __m128i which, __m256d fx) {
  const __m128i taps = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), which);
  const __m256d p0 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(taps));
  const __m256d p1 = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(taps, 4)));
  return _mm256_add_pd(p0, _mm256_mul_pd(_mm256_sub_pd(p1, p0), fx));
}

// Four output columns per register, each lane doing sample's operations in its order; columns
// whose taps do not fit in one 16-byte load go one at a time.
VISTREL_AVX2 void scaleRowAvx2(const uint8_t* r0, const uint8_t* r1, double fy, const Columns& c,
                               uint8_t* out) {
  const int n = static_cast<int>(c.taps.size());
  const __m256d g = _mm256_set1_pd(fy), half = _mm256_set1_pd(0.5);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const size_t q = static_cast<size_t>(i / 4);
    if (!c.inSpan[q]) {
      for (int k = i; k < i + 4; ++k) out[k] = sample(r0, r1, c.taps[static_cast<size_t>(k)], fy);
      continue;
    }
    int64_t idx;
    std::memcpy(&idx, c.spanIndex.data() + 8 * q, 8);
    // Bytes 8..15 of the control are zero bytes' (0x80): nothing else is read from them.
    const __m128i which = _mm_set_epi64x(static_cast<long long>(0x8080808080808080ull), idx);
    const int at = c.taps[static_cast<size_t>(i)].i0;
    const __m256d fx = _mm256_loadu_pd(c.fx.data() + i);
    const __m256d top = rowLerp(r0 + at, which, fx), bottom = rowLerp(r1 + at, which, fx);
    const __m128i v = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(top, _mm256_mul_pd(_mm256_sub_pd(bottom, top), g)), half));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + i, &four, 4);
  }
  for (; i < n; ++i) out[i] = sample(r0, r1, c.taps[static_cast<size_t>(i)], fy);
}

#endif

using RowFn = void (*)(const uint8_t*, const uint8_t*, double, const Columns&, uint8_t*);

RowFn rowKernel() {
#ifdef VISTREL_PLANE_AVX2
  if (__builtin_cpu_supports("avx2")) return scaleRowAvx2;
#endif
  return scaleRow;
}

}  // namespace

PlaneScaler::PlaneScaler(int srcW, int srcH, int outW, double xRatio, double yRatio)
    : srcH_(srcH), yr_(yRatio), kernel_(rowKernel()) {
  for (int x = 0; x < outW; ++x) {
    const ScaleTap t = scaleTap(x, xRatio, srcW);
    cols_.taps.push_back(t);
    cols_.fx.push_back(t.f);
  }
  for (int x = 0; x + 4 <= outW; x += 4) {
    const ScaleTap* q = cols_.taps.data() + x;
    const int base = q[0].i0;
    const bool fits = base + 16 <= srcW && std::all_of(q, q + 4, [&](const ScaleTap& t) {
                        return t.i0 >= base && t.i0 < base + 16 && t.i1 >= base && t.i1 < base + 16;
                      });
    cols_.inSpan.push_back(fits ? 1 : 0);
    for (int k = 0; k < 4; ++k) cols_.spanIndex.push_back(static_cast<uint8_t>(fits ? q[k].i0 - base : 0));
    for (int k = 0; k < 4; ++k) cols_.spanIndex.push_back(static_cast<uint8_t>(fits ? q[k].i1 - base : 0));
  }
}

PlaneScaler::Rows PlaneScaler::rowsFor(int y) const {
  const ScaleTap t = scaleTap(y, yr_, srcH_);
  return {t.i0, t.i1, t.f};
}

void PlaneScaler::row(const Rows& rows, const uint8_t* src0, const uint8_t* src1, uint8_t* out) const {
  kernel_(src0, src1, rows.fy, cols_, out);
}

}  // namespace vistrel
