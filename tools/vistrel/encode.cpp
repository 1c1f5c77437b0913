#include "encode.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "island.h"
#include "jpeg.h"
#include "orientation.h"
#include "scale.h"

namespace {

constexpr int defaultQuality = 85;

// Source rows kept while scaling (about 75 KB for a phone frame): a band stays in cache from
// the decoder writing it to the scaler reading it.
constexpr int bandRows = 16;

bool passesThrough(const streamCfg& cfg) {
  return cfg.maxW == 0 && cfg.quality == 0 && !landscape() && !islandActive();
}

// The frame decoded, marked with the island pill and scaled to outW × outH, with the bytes of
// decoding it whole, applying the island and then scaling, but with only a band of its rows in
// memory at a time instead of all of them. The top rows the island may look at are held back
// until the whole frame has decoded cleanly, so that a broken frame is never searched (as
// before); output rows that blend them are scaled last, once the pill is painted.
Result<RgbaImage> decodeScaled(std::string_view jpeg, int outW, int outH) {
  auto in = JpegRows::open(jpeg);
  if (!in) return std::unexpected(in.error());
  const int w = in->width(), h = in->height();
  const size_t stride = static_cast<size_t>(w) * 4;
  const int held = islandRows(w, h);
  // One row more than the island's, so that an output row blending the last held row with the
  // next still finds both here.
  RgbaImage head{w, held > 0 ? std::min(h, held + 1) : 0, Pixels()};
  head.pix.resize(stride * static_cast<size_t>(head.height));
  Pixels band(stride * bandRows);
  auto rowAt = [&](int r) {
    return r < head.height ? head.at(0, r) : band.data() + stride * static_cast<size_t>(r % bandRows);
  };
  std::vector<uint8_t*> slots(static_cast<size_t>(std::max(head.height, bandRows)));
  // Decodes rows from the next one up to `last`, keeping rows from `keep` on.
  auto decodeTo = [&](int last, int keep) -> Result<void> {
    while (in->rowsRead() <= last) {
      const int next = in->rowsRead();
      const int live = std::max(0, next - std::max(keep, head.height));
      const int n = next < head.height ? head.height - next : bandRows - live;
      for (int i = 0; i < n; ++i) slots[static_cast<size_t>(i)] = rowAt(next + i);
      if (auto ok = in->read(slots.data(), n); !ok) return ok;
    }
    return {};
  };

  RgbaImage out{outW, outH, Pixels()};
  out.pix.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
  const RowScaler scaler(w, h, outW, outH);
  int heldBack = 0;  // output rows 0..heldBack-1 blend rows the island may touch
  for (int y = 0; y < outH; ++y) {
    const RowScaler::Rows rows = scaler.rowsFor(y);
    if (rows.r0 < held) {
      heldBack = y + 1;
      continue;
    }
    if (auto ok = decodeTo(rows.r1, rows.r0); !ok) return std::unexpected(ok.error());
    scaler.row(rows, rowAt(rows.r0), rowAt(rows.r1), out.at(0, y));
  }
  if (auto ok = decodeTo(h - 1, h); !ok) return std::unexpected(ok.error());
  if (auto ok = in->finish(); !ok) return std::unexpected(ok.error());

  if (held > 0) applyIslandTop(head, h);
  for (int y = 0; y < heldBack; ++y) {
    const RowScaler::Rows rows = scaler.rowsFor(y);
    scaler.row(rows, rowAt(rows.r0), rowAt(rows.r1), out.at(0, y));
  }
  return out;
}

// The frame decoded whole and marked with the island pill, at its own size.
Result<RgbaImage> decodeFull(std::string_view jpeg) {
  auto decoded = decodeJpeg(jpeg);
  if (!decoded) return decoded;
  RgbaImage img = toRGBA(std::move(*decoded));
  applyIsland(img);
  return img;
}

}  // namespace

RgbaImage toRGBA(RgbaImage decoded) { return decoded; }

Frame encodeFrame(const Frame& jpeg, const streamCfg& cfg) {
  if (!jpeg || passesThrough(cfg)) return jpeg;
  auto size = jpegSize(*jpeg);
  if (!size) return jpeg;
  const auto [w, h] = outputSize(size->first, size->second, cfg.maxW);
  auto img = w != size->first || h != size->second ? decodeScaled(*jpeg, w, h) : decodeFull(*jpeg);
  if (!img) return jpeg;
  RgbaImage upright = uprightFrame(std::move(*img));
  const int quality = cfg.quality >= 1 && cfg.quality <= 100 ? cfg.quality : defaultQuality;
  auto out = encodeJpeg(upright, quality);
  if (!out) return jpeg;
  return std::make_shared<const std::string>(std::move(*out));
}
