#include "vistrel/frames/scale_plane.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__) && !defined(VISTREL_SCALE_PORTABLE) && \
    !defined(VISTREL_SCALE_NO_AVX2)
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

// One row's lerp by fx for four columns from the 16 samples at `at`: each tap's byte goes to the
// low byte of a double whose other bytes are 2^52's, so that 2^52 + v - 2^52 is v and
// (2^52 + a) - (2^52 + b) is a - b, exactly the doubles sample converts and subtracts.
VISTREL_AVX2 inline __m256d biased(__m256i src, const uint8_t* shuffle, __m256i two52) {
  const __m256i which = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle));
  return _mm256_castsi256_pd(_mm256_or_si256(_mm256_shuffle_epi8(src, which), two52));
}

VISTREL_AVX2 inline __m256d rowLerp(const uint8_t* at, const uint8_t* shuffles, __m256d fx) {
  const __m256i src =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  const __m256i two52 = _mm256_set1_epi64x(0x4330000000000000ll);
  const __m256d p0 = biased(src, shuffles, two52), p1 = biased(src, shuffles + 32, two52);
  const __m256d v0 = _mm256_sub_pd(p0, _mm256_castsi256_pd(two52));
  return _mm256_add_pd(v0, _mm256_mul_pd(_mm256_sub_pd(p1, p0), fx));
}

// Four output columns per register, each lane doing sample's operations in its order; columns
// whose taps do not fit in one 16-byte load go one at a time.
VISTREL_AVX2 __attribute__((always_inline)) inline void quad(const uint8_t* r0, const uint8_t* r1,
                                                             double fy, const Columns& c, int i,
                                                             uint8_t* out) {
  const size_t q = static_cast<size_t>(i / 4);
  if (!c.inSpan[q]) {
    for (int k = i; k < i + 4; ++k) out[k] = sample(r0, r1, c.taps[static_cast<size_t>(k)], fy);
    return;
  }
  const uint8_t* shuffles = c.spanIndex.data() + 64 * q;
  const int at = c.taps[static_cast<size_t>(i)].i0;
  const __m256d fx = _mm256_loadu_pd(c.fx.data() + i);
  const __m256d top = rowLerp(r0 + at, shuffles, fx), bottom = rowLerp(r1 + at, shuffles, fx);
  const __m256d v =
      _mm256_add_pd(top, _mm256_mul_pd(_mm256_sub_pd(bottom, top), _mm256_set1_pd(fy)));
  const __m128i ints = _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(ints, ints), ints);
  const int32_t four = _mm_cvtsi128_si32(bytes);
  std::memcpy(out + i, &four, 4);
}

// Eight output columns whose source samples, from the first's i0 to the last's i1, are one value
// in row r0 and one in row r1: each of the eight is then the formula on p00 = p10 and
// p01 = p11, the same for all eight (p + (p - p) × fx is p exactly). A screen's flat areas and
// vertical gradients take a few compares per eight samples; any other eight go four at a time.
VISTREL_AVX2 void scaleRowAvx2(const uint8_t* r0, const uint8_t* r1, double fy, const Columns& c,
                               uint8_t* out) {
  const int n = static_cast<int>(c.taps.size());
  // The value of the last flat pair met: along a row, flat groups mostly repeat one pair.
  int lastPair = -1;
  uint8_t lastValue = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint32_t span = c.groupSpan[static_cast<size_t>(i / 8)];
    if (span) {
      const int at = c.taps[static_cast<size_t>(i)].i0;
      const uint8_t v0 = r0[at], v1 = r1[at];
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + at));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + at));
      const __m256i same =
          _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(static_cast<char>(v0))),
                           _mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(v1))));
      if ((static_cast<uint32_t>(_mm256_movemask_epi8(same)) & span) == span) {
        const int pair = v0 << 8 | v1;
        if (pair != lastPair) {
          const ScaleTap flat{at, at, 0};
          lastPair = pair;
          lastValue = v0 == v1 ? v0 : sample(r0, r1, flat, fy);  // p + 0 × fy + 0.5 truncates to p
        }
        std::memset(out + i, lastValue, 8);
        continue;
      }
    }
    quad(r0, r1, fy, c, i, out);
    quad(r0, r1, fy, c, i + 4, out);
  }
  for (; i + 4 <= n; i += 4) quad(r0, r1, fy, c, i, out);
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
    // Double k of the four lies in 128-bit lane k / 2, at byte 8 × (k % 2); 0x80 gives a zero.
    for (int tap = 0; tap < 2; ++tap)
      for (int k = 0; k < 4; ++k)
        for (int b = 0; b < 8; ++b)
          cols_.spanIndex.push_back(
              b == 0 && fits ? static_cast<uint8_t>((tap ? q[k].i1 : q[k].i0) - base) : 0x80);
  }
  for (int x = 0; x + 8 <= outW; x += 8) {
    const int base = cols_.taps[static_cast<size_t>(x)].i0;
    const int end = cols_.taps[static_cast<size_t>(x + 7)].i1 + 1;  // taps never go backwards
    const bool fits = base + 32 <= srcW && end - base <= 32;
    cols_.groupSpan.push_back(fits ? static_cast<uint32_t>((uint64_t{1} << (end - base)) - 1) : 0);
  }
}

PlaneScaler::Rows PlaneScaler::rowsFor(int y) const {
  const ScaleTap t = scaleTap(y, yr_, srcH_);
  return {t.i0, t.i1, t.f};
}

void PlaneScaler::row(const Rows& rows, const uint8_t* src0, const uint8_t* src1,
                      uint8_t* out) const {
  kernel_(src0, src1, rows.fy, cols_, out);
}

}  // namespace vistrel
