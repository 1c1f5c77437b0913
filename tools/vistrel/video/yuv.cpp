#include "vistrel/video/yuv.h"

#include <algorithm>
#include <cstring>

#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/jpeg_planes.h"

namespace vistrel {

namespace {

// Sizes the planes for a picture of w × h, with whole rows of MCUs for the JPEG decoder to
// write into.
void shape(YuvPicture& p, int w, int h) {
  p.pictureWidth = w;
  p.pictureHeight = h;
  p.width = (w + 1) & ~1;
  p.height = (h + 1) & ~1;
  p.yStride = lumaStride(w);
  p.cStride = chromaStride(w);
  const size_t rows = static_cast<size_t>((h + mcuLumaRows - 1) / mcuLumaRows * mcuLumaRows);
  p.y.resize(rows * static_cast<size_t>(p.yStride));
  p.cb.resize(rows / 2 * static_cast<size_t>(p.cStride));
  p.cr.resize(rows / 2 * static_cast<size_t>(p.cStride));
}

// An odd side's padding: the last column and the last row once more.
void padToEven(YuvPicture& p) {
  if (p.pictureWidth != p.width)
    for (int r = 0; r < p.pictureHeight; ++r) p.yRow(r)[p.width - 1] = p.yRow(r)[p.width - 2];
  if (p.pictureHeight != p.height)
    std::memcpy(p.yRow(p.height - 1), p.yRow(p.height - 2), static_cast<size_t>(p.width));
}

base::Result<bool> decodePlanes(std::string_view jpeg, YuvPicture& p) {
  auto planes = JpegPlanes::open(jpeg);
  if (!planes) return false;  // not 4:2:0: the RGB road decides
  shape(p, planes->width(), planes->height());
  for (int row = 0; row * mcuLumaRows < p.pictureHeight; ++row) {
    PlaneRows rows{};
    for (int i = 0; i < mcuLumaRows; ++i) rows.y[i] = p.yRow(row * mcuLumaRows + i);
    for (int i = 0; i < mcuChromaRows; ++i) {
      rows.cb[i] = p.cbRow(row * mcuChromaRows + i);
      rows.cr[i] = p.crRow(row * mcuChromaRows + i);
    }
    if (auto ok = planes->read(rows); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = planes->finish(); !ok) return std::unexpected(ok.error());
  return true;
}

// JFIF's conversion (full range BT.601), chroma averaged over each 2 × 2 block.
uint8_t clampByte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void fromRgba(const RgbaImage& img, YuvPicture& p) {
  shape(p, img.width, img.height);
  for (int r = 0; r < img.height; ++r) {
    const uint8_t* s = img.at(0, r);
    uint8_t* y = p.yRow(r);
    for (int x = 0; x < img.width; ++x, s += 4)
      y[x] = clampByte((19595 * s[0] + 38470 * s[1] + 7471 * s[2] + 32768) >> 16);
  }
  for (int r = 0; r < p.height / 2; ++r) {
    for (int x = 0; x < p.width / 2; ++x) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint8_t* s =
              img.at(std::min(2 * x + dx, img.width - 1), std::min(2 * r + dy, img.height - 1));
          sr += s[0], sg += s[1], sb += s[2];
        }
      // The sums are four samples: the weights are scaled down by four more.
      p.cbRow(r)[x] = clampByte(128 + ((-11059 * sr - 21709 * sg + 32768 * sb + (1 << 17)) >> 18));
      p.crRow(r)[x] = clampByte(128 + ((32768 * sr - 27439 * sg - 5329 * sb + (1 << 17)) >> 18));
    }
  }
}

}  // namespace

base::Result<void> decodeToYuv(std::string_view jpeg, YuvPicture& out) {
  auto planar = decodePlanes(jpeg, out);
  if (!planar) return std::unexpected(planar.error());
  if (!*planar) {
    auto img = decodeJpeg(jpeg);
    if (!img) return std::unexpected(img.error());
    fromRgba(*img, out);
  }
  padToEven(out);
  return {};
}

}  // namespace vistrel
