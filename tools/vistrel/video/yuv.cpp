#include "vistrel/video/yuv.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "base/jpeg_restarts.h"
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

// Decodes the rows of MCUs of `planes` into `p` from its row of MCUs `first` on.
base::Result<void> readRows(JpegPlanes& planes, YuvPicture& p, int first) {
  for (int row = first; (row - first) * mcuLumaRows < planes.height(); ++row) {
    PlaneRows rows{};
    for (int i = 0; i < mcuLumaRows; ++i) rows.y[i] = p.yRow(row * mcuLumaRows + i);
    for (int i = 0; i < mcuChromaRows; ++i) {
      rows.cb[i] = p.cbRow(row * mcuChromaRows + i);
      rows.cr[i] = p.crRow(row * mcuChromaRows + i);
    }
    if (auto ok = planes.read(rows); !ok) return ok;
  }
  return planes.finish();
}

// The whole file; 0 rows when it is not 4:2:0, which the RGB road decodes.
base::Result<int> decodePlanes(std::string_view jpeg, YuvPicture& p) {
  auto planes = JpegPlanes::open(jpeg);
  if (!planes) return 0;
  shape(p, planes->width(), planes->height());
  if (auto ok = readRows(*planes, p, 0); !ok) return std::unexpected(ok.error());
  return (p.pictureHeight + mcuLumaRows - 1) / mcuLumaRows;
}

// Only the rows of MCUs whose bytes differ from `previous`'s, each run of them decoded as a
// file of its own (the header with that run's height, and its rows' bytes); none when the two
// files are not laid out alike.
std::optional<base::Result<int>> decodeChangedRows(std::string_view jpeg, std::string_view previous,
                                                   YuvPicture& p) {
  auto now = base::splitAtRestarts(jpeg);
  auto before = base::splitAtRestarts(previous);
  if (!now || !before || !now->restartsEveryRow() || !before->restartsEveryRow() ||
      now->head != before->head || now->mcuHeight != mcuLumaRows || now->mcuWidth != 16 ||
      p.pictureWidth != now->width || p.pictureHeight != now->height)
    return std::nullopt;
  const int rows = now->mcuRows();
  int decoded = 0;
  for (int row = 0; row < rows;) {
    if (now->segments[row] == before->segments[row]) {
      ++row;
      continue;
    }
    int end = row + 1;
    while (end < rows && now->segments[end] != before->segments[end]) ++end;
    const int height = std::min(end * mcuLumaRows, now->height) - row * mcuLumaRows;
    const std::string run = base::joinAtRestarts(
        now->head, now->heightAt, height,
        std::span<const std::string_view>(now->segments).subspan(row, end - row));
    auto planes = JpegPlanes::open(run);
    if (!planes) return std::unexpected(planes.error());
    if (auto ok = readRows(*planes, p, row); !ok) return std::unexpected(ok.error());
    decoded += end - row;
    row = end;
  }
  return decoded;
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

base::Result<int> decodeToYuv(std::string_view jpeg, YuvPicture& out, std::string_view previous) {
  if (!previous.empty()) {
    if (auto changed = decodeChangedRows(jpeg, previous, out)) {
      if (*changed) padToEven(out);
      return *changed;
    }
  }
  auto rows = decodePlanes(jpeg, out);
  if (!rows) return std::unexpected(rows.error());
  if (*rows == 0) {
    auto img = decodeJpeg(jpeg);
    if (!img) return std::unexpected(img.error());
    fromRgba(*img, out);
    *rows = (img->height + mcuLumaRows - 1) / mcuLumaRows;
  }
  padToEven(out);
  return rows;
}

}  // namespace vistrel
