// A 4:2:0 frame's three planes held whole, as JpegPlanes decodes them and JpegPlanesOut encodes
// them, for the codec tests. Test code only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "vistrel/frames/jpeg_planes.h"

namespace vistrel {

struct Planes {
  int width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;

  Planes(int w, int h)
      : width(w),
        height(h),
        y(static_cast<size_t>(lumaStride(w)) * mcuRows(h) * mcuLumaRows),
        cb(static_cast<size_t>(chromaStride(w)) * mcuRows(h) * mcuChromaRows),
        cr(cb.size()) {}

  static int mcuRows(int h) { return (h + mcuLumaRows - 1) / mcuLumaRows; }

  PlaneRows row(int m) {
    PlaneRows r{};
    for (int i = 0; i < mcuLumaRows; ++i)
      r.y[i] = &y[static_cast<size_t>(lumaStride(width)) * (m * mcuLumaRows + i)];
    for (int i = 0; i < mcuChromaRows; ++i) {
      r.cb[i] = &cb[static_cast<size_t>(chromaStride(width)) * (m * mcuChromaRows + i)];
      r.cr[i] = &cr[static_cast<size_t>(chromaStride(width)) * (m * mcuChromaRows + i)];
    }
    return r;
  }
};

inline base::Result<Planes> decodePlanes(const std::string& jpeg) {
  auto in = JpegPlanes::open(jpeg);
  if (!in) return std::unexpected(in.error());
  Planes p(in->width(), in->height());
  for (int m = 0; m < Planes::mcuRows(p.height); ++m)
    if (auto ok = in->read(p.row(m)); !ok) return std::unexpected(ok.error());
  if (auto ok = in->finish(); !ok) return std::unexpected(ok.error());
  return p;
}

}  // namespace vistrel
