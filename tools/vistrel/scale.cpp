#include "scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__) && !defined(VISTREL_SCALE_PORTABLE)
#include <emmintrin.h>
#define VISTREL_SCALE_SSE2 1
#endif

namespace {

// Where output column (or row) i samples the source: the two neighbouring source indices,
// clamped to the image, and the weight of the second, taken before clamping.
struct Tap {
  int i0;
  int i1;
  double f;
};

Tap tapFor(int i, double ratio, int size) {
  double s = (i + 0.5) * ratio - 0.5;
  double lo = std::floor(s);
  auto i0 = static_cast<int>(lo);
  return {std::clamp(i0, 0, size - 1), std::clamp(i0 + 1, 0, size - 1), s - lo};
}

struct Column {
  int off0;  // byte offset of x0 in a row
  int off1;  // byte offset of x1
  double fx;
};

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

uint32_t pixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void scaleRow(const uint8_t* r0, const uint8_t* r1, double fy, const std::vector<Column>& cols,
              uint8_t* out) {
  for (const Column& c : cols) {
    const uint32_t p00 = pixel(r0 + c.off0), p10 = pixel(r0 + c.off1);
    const uint32_t p01 = pixel(r1 + c.off0), p11 = pixel(r1 + c.off1);
    // Flat pairs make the formula's lerps exact no-ops (p + 0 × f is p), which leaves the same
    // operations on fewer values: four equal pixels give that pixel (p + 0.5 truncates to p);
    // equal pixels along each row give top = p00 and bottom = p01, one lerp by fy; equal pixels
    // down each column give top = bottom, so top + 0 × fy + 0.5 is one lerp by fx. Flat areas
    // and the straight edges of a phone screen skip most of the arithmetic.
    uint32_t v;
    if (p00 == p10 && p01 == p11)
      v = p00 == p01 ? p00 : lerpRound(p00, p01, fy);
    else if (p00 == p01 && p10 == p11)
      v = lerpRound(p00, p10, c.fx);
    else
      v = blend(p00, p10, p01, p11, c.fx, fy);
    std::memcpy(out, &v, 4);
    out += 4;
  }
}

}  // namespace

std::pair<int, int> outputSize(int width, int height, int maxW) {
  if (maxW <= 0 || maxW >= width) return {width, height};
  // 64-bit: maxW × height overflows an int on tall frames.
  auto h = static_cast<int>(static_cast<int64_t>(maxW) * height / width);
  return {maxW, std::max(h, 1)};
}

RgbaImage scaleBilinear(const RgbaImage& src, int outW, int outH) {
  RgbaImage out;
  out.width = outW;
  out.height = outH;
  out.pix.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
  const double xr = static_cast<double>(src.width) / outW;
  const double yr = static_cast<double>(src.height) / outH;

  // A column's taps are the same on every row: computing them once gives the same doubles.
  std::vector<Column> cols(static_cast<size_t>(outW));
  for (int x = 0; x < outW; ++x) {
    const Tap t = tapFor(x, xr, src.width);
    cols[static_cast<size_t>(x)] = {t.i0 * 4, t.i1 * 4, t.f};
  }
  for (int y = 0; y < outH; ++y) {
    const Tap row = tapFor(y, yr, src.height);
    scaleRow(src.at(0, row.i0), src.at(0, row.i1), row.f, cols, out.at(0, y));
  }
  return out;
}
