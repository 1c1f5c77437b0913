#include "vistrel/frames/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !defined(VISTREL_SCALE_PORTABLE)
#include <emmintrin.h>
#define VISTREL_SCALE_SSE2 1
// AVX2 does a whole pixel per instruction; it is chosen at run time, so the build still runs on
// x86-64 machines without it.
#if defined(__GNUC__) && !defined(VISTREL_SCALE_NO_AVX2)
#include <immintrin.h>
#define VISTREL_SCALE_AVX2 1
// AVX-512 does two pixels per instruction.
#ifndef VISTREL_SCALE_NO_AVX512
#define VISTREL_SCALE_AVX512 1
#endif
#endif
#endif

namespace vistrel {

namespace {

using Column = ScaleColumn;

#ifdef VISTREL_SCALE_SSE2

// The four channels of a pixel as two pairs of doubles: (red, green) and (blue, alpha).
struct Wide {
  __m128d lo, hi;
};

inline Wide widen(uint32_t px) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(px));
  v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
  return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, 0xEE))};
}

inline __m128d lerp(__m128d a, __m128d b, __m128d f) {
  return _mm_add_pd(a, _mm_mul_pd(_mm_sub_pd(b, a), f));
}

// The formula for the pixels at (x0,y0), (x1,y0), (x0,y1), (x1,y1), two channels per
// instruction. Each lane does the same IEEE double operations in the same order as the
// one-channel form below, so the bytes are the same.
inline uint32_t blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, double fx,
                      double fy) {
  const __m128d f = _mm_set1_pd(fx), g = _mm_set1_pd(fy), half = _mm_set1_pd(0.5);
  const Wide a = widen(p00), b = widen(p10), c = widen(p01), d = widen(p11);
  const __m128d topLo = lerp(a.lo, b.lo, f), topHi = lerp(a.hi, b.hi, f);
  const __m128d bottomLo = lerp(c.lo, d.lo, f), bottomHi = lerp(c.hi, d.hi, f);
  // cvttpd truncates toward zero, as the conversion to an integer does.
  const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(lerp(topLo, bottomLo, g), half));
  const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(lerp(topHi, bottomHi, g), half));
  __m128i v = _mm_unpacklo_epi64(lo, hi);
  v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);  // values are 0..255: no saturation
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// One interpolation between two pixels, rounded: what the formula reduces to when one pair of
// its lerps is flat (see scaleRow).
inline uint32_t lerpRound(uint32_t p, uint32_t q, double f) {
  const __m128d w = _mm_set1_pd(f), half = _mm_set1_pd(0.5);
  const Wide a = widen(p), b = widen(q);
  const __m128i lo = _mm_cvttpd_epi32(_mm_add_pd(lerp(a.lo, b.lo, w), half));
  const __m128i hi = _mm_cvttpd_epi32(_mm_add_pd(lerp(a.hi, b.hi, w), half));
  __m128i v = _mm_unpacklo_epi64(lo, hi);
  v = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

#else

inline uint32_t blend(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, double fx,
                      double fy) {
  uint8_t a[4], b[4], c[4], d[4], out[4];
  std::memcpy(a, &p00, 4);
  std::memcpy(b, &p10, 4);
  std::memcpy(c, &p01, 4);
  std::memcpy(d, &p11, 4);
  for (int ch = 0; ch < 4; ++ch) {
    const double top = a[ch] + (static_cast<double>(b[ch]) - a[ch]) * fx;
    const double bottom = c[ch] + (static_cast<double>(d[ch]) - c[ch]) * fx;
    out[ch] = static_cast<uint8_t>(top + (bottom - top) * fy + 0.5);
  }
  uint32_t v;
  std::memcpy(&v, out, 4);
  return v;
}

inline uint32_t lerpRound(uint32_t p, uint32_t q, double f) {
  uint8_t a[4], b[4], out[4];
  std::memcpy(a, &p, 4);
  std::memcpy(b, &q, 4);
  for (int ch = 0; ch < 4; ++ch)
    out[ch] = static_cast<uint8_t>(a[ch] + (static_cast<double>(b[ch]) - a[ch]) * f + 0.5);
  uint32_t v;
  std::memcpy(&v, out, 4);
  return v;
}

#endif

inline uint32_t pixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// One output row from source rows r0 and r1. Flat pairs make the formula's lerps exact no-ops
// (p + 0 × f is p), which leaves the same operations on fewer values: four equal pixels give
// that pixel (p + 0.5 truncates to p); equal pixels along each row give top = p00 and
// bottom = p01, one lerp by fy; equal pixels down each column give top = bottom, so
// top + 0 × fy + 0.5 is one lerp by fx. Flat areas and the straight edges of a phone screen skip
// most of the arithmetic. A macro, so that each instruction set's kernel gets its own copy of
// the loop with its own blend and lerpRound inlined.
#define VISTREL_SCALE_ROW(blendFn, lerpFn)                             \
  for (int i = 0; i < n; ++i) {                                        \
    const Column& c = cols[i];                                         \
    const uint32_t p00 = pixel(r0 + c.off0), p10 = pixel(r0 + c.off1); \
    const uint32_t p01 = pixel(r1 + c.off0), p11 = pixel(r1 + c.off1); \
    uint32_t v;                                                        \
    if (p00 == p10 && p01 == p11)                                      \
      v = p00 == p01 ? p00 : lerpFn(p00, p01, fy);                     \
    else if (p00 == p01 && p10 == p11)                                 \
      v = lerpFn(p00, p10, c.fx);                                      \
    else                                                               \
      v = blendFn(p00, p10, p01, p11, c.fx, fy);                       \
    std::memcpy(out + 4 * i, &v, 4);                                   \
  }

using RowFn = void (*)(const uint8_t* r0, const uint8_t* r1, double fy, const ScaleColumns& c,
                       uint8_t* out);

void scaleRow(const uint8_t* r0, const uint8_t* r1, double fy, const ScaleColumns& columns,
              uint8_t* out) {
  const Column* cols = columns.taps.data();
  const int n = static_cast<int>(columns.taps.size());
  VISTREL_SCALE_ROW(blend, lerpRound)
}

#ifdef VISTREL_SCALE_AVX2

#define VISTREL_AVX2 __attribute__((target("avx2")))

// All four channels of a pixel as doubles in one register, in channel order.
VISTREL_AVX2 inline __m256d widen4(uint32_t px) {
  return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(px))));
}

VISTREL_AVX2 inline __m256d lerp4(__m256d a, __m256d b, __m256d f) {
  return _mm256_add_pd(a, _mm256_mul_pd(_mm256_sub_pd(b, a), f));
}

// + 0.5, truncated toward zero, back to four bytes (the values are 0..255: no saturation).
VISTREL_AVX2 inline uint32_t round4(__m256d v) {
  __m128i i = _mm256_cvttpd_epi32(_mm256_add_pd(v, _mm256_set1_pd(0.5)));
  i = _mm_packus_epi16(_mm_packs_epi32(i, i), i);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(i));
}

// The same IEEE double operations per channel, in the same order, as blend and lerpRound.
VISTREL_AVX2 inline uint32_t blend4(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11,
                                    double fx, double fy) {
  const __m256d f = _mm256_set1_pd(fx);
  const __m256d top = lerp4(widen4(p00), widen4(p10), f);
  const __m256d bottom = lerp4(widen4(p01), widen4(p11), f);
  return round4(lerp4(top, bottom, _mm256_set1_pd(fy)));
}

VISTREL_AVX2 inline uint32_t lerpRound4(uint32_t p, uint32_t q, double f) {
  return round4(lerp4(widen4(p), widen4(q), _mm256_set1_pd(f)));
}

// Lanes where row r0's four pixels at byte `at` equal v0 and row r1's equal v1.
VISTREL_AVX2 inline __m256i sameAt(const uint8_t* r0, const uint8_t* r1, int at, __m256i v0,
                                   __m256i v1) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + at));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + at));
  return _mm256_and_si256(_mm256_cmpeq_epi32(a, v0), _mm256_cmpeq_epi32(b, v1));
}

// The pixels in bytes lo..end-1 (end - lo at least 32) of row r0 all equal v0, and of r1 v1.
VISTREL_AVX2 inline bool flatSpans(const uint8_t* r0, const uint8_t* r1, int lo, int end,
                                   __m256i v0, __m256i v1) {
  __m256i all = sameAt(r0, r1, end - 32, v0, v1);  // the last 32 bytes, overlapping when needed
  for (int at = lo; at < end - 32; at += 32)
    all = _mm256_and_si256(all, sameAt(r0, r1, at, v0, v1));
  return _mm256_movemask_epi8(all) == -1;
}

VISTREL_AVX2 void scaleRowAvx2Pixels(const uint8_t* r0, const uint8_t* r1, double fy,
                                     const Column* cols, int n, uint8_t* out) {
  VISTREL_SCALE_ROW(blend4, lerpRound4)
}

// Four doubles 2^52 + v from bytes of a register holding, in each 128-bit lane, two columns'
// source pairs (p00 p10 of one, then of the other): lane byte 8j + 4t + ch, pixel t of the
// lane's column j, goes to the low byte of double j. The exponent bytes come from the pair's
// alpha bytes, which withBias has replaced: (2^52 + a) - (2^52 + b) is a - b exactly.
template <int T, int Ch>
VISTREL_AVX2 inline __m256d biased(__m256i q) {
  constexpr char z = static_cast<char>(0x80);  // a zero byte
  constexpr char v0 = 4 * T + Ch, v1 = 8 + 4 * T + Ch;
  const __m256i ctl = _mm256_setr_epi8(v0, z, z, z, z, z, 3, 7, v1, z, z, z, z, z, 11, 15,  //
                                       v0, z, z, z, z, z, 3, 7, v1, z, z, z, z, z, 11, 15);
  return _mm256_castsi256_pd(_mm256_shuffle_epi8(q, ctl));
}

// The pairs with p00's alpha byte set to 0x30 and p10's to 0x43: 2^52's top two bytes.
VISTREL_AVX2 inline __m256i withBias(__m256i q) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  const __m256i bias = _mm256_set1_epi64x(static_cast<long long>(0x4300000030000000ull));
  return _mm256_blendv_epi8(q, bias, alpha);
}

// Source pairs p00 p10 of columns i..i+3 in row r, two columns per lane.
VISTREL_AVX2 inline __m256i pairsOf(const uint8_t* r, const ScaleColumn* cols) {
  auto q = [&](int k) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + cols[k].off0));
  };
  const __m128i lo = _mm_unpacklo_epi64(q(0), q(1)), hi = _mm_unpacklo_epi64(q(2), q(3));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The same from one load of the 32 bytes that hold them all.
VISTREL_AVX2 inline __m256i spanOf(const uint8_t* r, int at, __m256i which) {
  const __m256i span = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + at));
  return _mm256_permutevar8x32_epi32(span, which);
}

// One row's lerp by fx for channel Ch of four columns: p00 + (p10 - p00) × fx, with p00 and
// the difference the very doubles the per-pixel form converts.
template <int Ch>
VISTREL_AVX2 inline __m256d rowLerp(__m256i q, __m256d fx) {
  const __m256d p00 = biased<0, Ch>(q), p10 = biased<1, Ch>(q);
  const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
  return _mm256_add_pd(_mm256_sub_pd(p00, two52), _mm256_mul_pd(_mm256_sub_pd(p10, p00), fx));
}

template <int Ch>
VISTREL_AVX2 inline __m128i channel4(__m256i q0, __m256i q1, __m256d fx, __m256d fy) {
  const __m256d top = rowLerp<Ch>(q0, fx), bottom = rowLerp<Ch>(q1, fx);
  return _mm256_cvttpd_epi32(_mm256_add_pd(lerp4(top, bottom, fy), _mm256_set1_pd(0.5)));
}

// Output columns i..i+3, one channel of the four per register, from their source pairs in rows
// r0 and r1, when every source pixel they read is opaque: alpha then blends 255 with 255, which
// gives 255, and only red, green and blue are computed, each with blend4's operations. False,
// writing nothing, when a source pixel is not opaque.
VISTREL_AVX2 __attribute__((always_inline)) inline bool opaqueQuad(__m256i q0, __m256i q1,
                                                                   double fy, const double* fxs,
                                                                   uint8_t* out) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  if (!_mm256_testc_si256(_mm256_and_si256(q0, q1), alpha)) return false;
  const __m256i b0 = withBias(q0), b1 = withBias(q1);
  const __m256d fx = _mm256_loadu_pd(fxs), g = _mm256_set1_pd(fy);
  const __m128i red = channel4<0>(b0, b1, fx, g), green = channel4<1>(b0, b1, fx, g);
  const __m128i blue = channel4<2>(b0, b1, fx, g);
  // Values are 0..255: no saturation. Bytes r0..r3 g0..g3 b0..b3 a0..a3, then pixel by pixel.
  const __m128i planar =
      _mm_packus_epi16(_mm_packs_epi32(red, green), _mm_packs_epi32(blue, _mm_set1_epi32(255)));
  const __m128i pixels =
      _mm_shuffle_epi8(planar, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
  return true;
}

// Output columns i..i+3 (or fewer at the row's end): four at once where they can, else pixel by
// pixel.
VISTREL_AVX2 __attribute__((always_inline)) inline void quad(const uint8_t* r0, const uint8_t* r1,
                                                             double fy, const ScaleColumns& c,
                                                             int i, int n, uint8_t* out) {
  using Quad = ScaleColumns::Quad;
  const Column* cols = c.taps.data() + i;
  if (n == 4) {
    const Quad kind = c.quads[static_cast<size_t>(i / 4)];
    if (kind == Quad::span) {
      const __m256i which =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.spanPixels.data() + 2 * i));
      if (opaqueQuad(spanOf(r0, cols[0].off0, which), spanOf(r1, cols[0].off0, which), fy,
                     c.fx.data() + i, out + 4 * i))
        return;
    } else if (kind == Quad::pairs) {
      if (opaqueQuad(pairsOf(r0, cols), pairsOf(r1, cols), fy, c.fx.data() + i, out + 4 * i))
        return;
    }
  }
  scaleRowAvx2Pixels(r0, r1, fy, cols, n, out + 4 * i);
}

// Eight output pixels at a time whose source pixels, every one between the first's left and
// the last's right column, are one colour in row r0 and one in row r1: each of the eight then
// has p00 = p10 and p01 = p11, and is what the pixel-by-pixel loop makes of that, the same for
// all eight. A phone screen's flat areas and vertical gradients take a few compares per eight
// pixels; any other group is blended four columns at a time.
VISTREL_AVX2 void scaleRowAvx2(const uint8_t* r0, const uint8_t* r1, double fy,
                               const ScaleColumns& c, uint8_t* out) {
  constexpr int group = 8;
  const Column* cols = c.taps.data();
  const int n = static_cast<int>(c.taps.size());
  int i = 0;
  for (; i + group <= n; i += group) {
    const int lo = cols[i].off0, end = cols[i + group - 1].off1 + 4;
    const uint32_t p0 = pixel(r0 + lo), p1 = pixel(r1 + lo);
    if (end - lo >= 32 && flatSpans(r0, r1, lo, end, _mm256_set1_epi32(static_cast<int>(p0)),
                                    _mm256_set1_epi32(static_cast<int>(p1)))) {
      const uint32_t v = p0 == p1 ? p0 : lerpRound4(p0, p1, fy);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                          _mm256_set1_epi32(static_cast<int>(v)));
      continue;
    }
    quad(r0, r1, fy, c, i, 4, out);
    quad(r0, r1, fy, c, i + 4, 4, out);
  }
  for (; i < n; i += 4) quad(r0, r1, fy, c, i, std::min(4, n - i), out);
}

#endif

#ifdef VISTREL_SCALE_AVX512

// GCC 12's AVX-512 headers start results from a deliberately undefined register and then warn
// about it where they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no -Wmaybe-uninitialized and would warn of the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#define VISTREL_AVX512 __attribute__((target("avx2,avx512f,avx512vl")))

// Two pixels' channels as doubles in one register, the first pixel in the lower half.
VISTREL_AVX512 inline __m512d widen8(uint32_t a, uint32_t b) {
  const __m128i v = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                       _mm_cvtsi32_si128(static_cast<int>(b)));
  return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(v));
}

VISTREL_AVX512 inline __m512d lerp8(__m512d a, __m512d b, __m512d f) {
  return _mm512_add_pd(a, _mm512_mul_pd(_mm512_sub_pd(b, a), f));
}

// Output pixels come in pairs, each lane doing blend's operations for its own channel; a pair
// whose two neighbourhoods are both flat is copied, and an odd last pixel takes the AVX2 path.
VISTREL_AVX512 void scaleRowAvx512(const uint8_t* r0, const uint8_t* r1, double fy,
                                   const ScaleColumns& columns, uint8_t* out) {
  const Column* cols = columns.taps.data();
  const int n = static_cast<int>(columns.taps.size());
  const __m512d g = _mm512_set1_pd(fy), half = _mm512_set1_pd(0.5);
  int i = 0;
  for (; i + 1 < n; i += 2) {
    const Column& a = cols[i];
    const Column& b = cols[i + 1];
    const uint32_t a00 = pixel(r0 + a.off0), a10 = pixel(r0 + a.off1);
    const uint32_t a01 = pixel(r1 + a.off0), a11 = pixel(r1 + a.off1);
    const uint32_t b00 = pixel(r0 + b.off0), b10 = pixel(r0 + b.off1);
    const uint32_t b01 = pixel(r1 + b.off0), b11 = pixel(r1 + b.off1);
    if (a00 == a10 && a00 == a01 && a00 == a11 && b00 == b10 && b00 == b01 && b00 == b11) {
      std::memcpy(out + 4 * i, &a00, 4);
      std::memcpy(out + 4 * i + 4, &b00, 4);
      continue;
    }
    const __m512d f =
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set1_pd(a.fx)), _mm256_set1_pd(b.fx), 1);
    const __m512d top = lerp8(widen8(a00, b00), widen8(a10, b10), f);
    const __m512d bottom = lerp8(widen8(a01, b01), widen8(a11, b11), f);
    const __m256i v = _mm512_cvttpd_epi32(_mm512_add_pd(lerp8(top, bottom, g), half));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm256_cvtepi32_epi8(v));
  }
  if (i < n) scaleRowAvx2Pixels(r0, r1, fy, cols + i, 1, out + 4 * i);
}

#pragma GCC diagnostic pop

#endif

RowFn rowKernel() {
#ifdef VISTREL_SCALE_AVX512
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
    return scaleRowAvx512;
#endif
#ifdef VISTREL_SCALE_AVX2
  if (__builtin_cpu_supports("avx2")) return scaleRowAvx2;
#endif
  return scaleRow;
}

}  // namespace

ScaleTap scaleTap(int i, double ratio, int size) {
  double s = (i + 0.5) * ratio - 0.5;
  double lo = std::floor(s);
  auto i0 = static_cast<int>(lo);
  return {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), s - lo};
}

std::pair<int, int> outputSize(int width, int height, int maxW) {
  if (maxW <= 0 || maxW >= width) return {width, height};
  // 64-bit: maxW × height overflows an int on tall frames.
  auto h = static_cast<int>(static_cast<int64_t>(maxW) * height / width);
  return {maxW, std::max(h, 1)};
}

RowScaler::RowScaler(int srcW, int srcH, int outW, int outH)
    : srcH_(srcH), yr_(static_cast<double>(srcH) / outH), kernel_(rowKernel()) {
  // A column's taps are the same on every row: computing them once gives the same doubles.
  const double xr = static_cast<double>(srcW) / outW;
  for (int x = 0; x < outW; ++x) {
    const ScaleTap t = scaleTap(x, xr, srcW);
    cols_.taps.push_back({t.i0 * 4, t.i1 * 4, t.f});
    cols_.fx.push_back(t.f);
  }
  using Quad = ScaleColumns::Quad;
  for (int x = 0; x + 4 <= outW; x += 4) {
    const ScaleColumn* q = cols_.taps.data() + x;
    const int base = q[0].off0;
    Quad kind = Quad::pixels;
    if (q[3].off1 - base <= 28 && base + 32 <= srcW * 4)
      kind = Quad::span;
    else if (std::all_of(q, q + 4, [](const ScaleColumn& c) { return c.off1 == c.off0 + 4; }))
      kind = Quad::pairs;
    cols_.quads.push_back(kind);
    for (int k = 0; k < 4; ++k) {
      cols_.spanPixels.push_back(kind == Quad::span ? (q[k].off0 - base) / 4 : 0);
      cols_.spanPixels.push_back(kind == Quad::span ? (q[k].off1 - base) / 4 : 0);
    }
  }
}

RowScaler::Rows RowScaler::rowsFor(int y) const {
  const ScaleTap t = scaleTap(y, yr_, srcH_);
  return {t.i0, t.i1, t.f};
}

void RowScaler::row(const Rows& rows, const uint8_t* src0, const uint8_t* src1,
                    uint8_t* out) const {
  kernel_(src0, src1, rows.fy, cols_, out);
}

RgbaImage scaleBilinear(const RgbaImage& src, int outW, int outH) {
  RgbaImage out;
  out.width = outW;
  out.height = outH;
  out.pix.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
  const RowScaler scaler(src.width, src.height, outW, outH);
  for (int y = 0; y < outH; ++y) {
    const RowScaler::Rows rows = scaler.rowsFor(y);
    scaler.row(rows, src.at(0, rows.r0), src.at(0, rows.r1), out.at(0, y));
  }
  return out;
}

}  // namespace vistrel
