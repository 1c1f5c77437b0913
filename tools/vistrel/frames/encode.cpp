#include "vistrel/frames/encode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "vistrel/frames/encode_ycc.h"
#include "vistrel/frames/island.h"
#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/orientation.h"
#include "vistrel/frames/scale.h"
#include "vistrel/frames/top_rows_splice.h"

namespace vistrel {

namespace {

constexpr int defaultQuality = 85;

// Rows kept while scaling (about 75 KB of a phone frame's source rows): a band stays in cache
// from the decoder writing it to the scaler reading it, and the scaled rows from the scaler to
// the encoder.
constexpr int bandRows = 16;

bool passesThrough(const streamCfg& cfg) {
  return cfg.maxW == 0 && cfg.quality == 0 && !landscape() && !islandActive();
}

// A JPEG decoded from the top down into a band of rows that the scaler reads while they are in
// cache, with the top rows the island may read or paint kept aside as one image (and one row
// more, which an output row may blend with the last of them).
class BandedFrame {
 public:
  BandedFrame(JpegRows in, int islandRowCount)
      : in_(std::move(in)),
        stride_(static_cast<size_t>(in_.width()) * 4),
        band_(stride_ * bandRows) {
    const int h = in_.height();
    head_ = {in_.width(), islandRowCount > 0 ? std::min(h, islandRowCount + 1) : 0, Pixels()};
    head_.pix.resize(stride_ * static_cast<size_t>(head_.height));
    slots_.resize(static_cast<size_t>(std::max(head_.height, bandRows)));
  }

  int height() const { return in_.height(); }
  RgbaImage& head() { return head_; }

  // Row r, decoded and still held.
  uint8_t* row(int r) {
    return r < head_.height ? head_.at(0, r)
                            : band_.data() + stride_ * static_cast<size_t>(r % bandRows);
  }

  // Decodes up to row `last`, keeping rows from `keep` on (the rows kept and those to come fit
  // in the band: keep is at most one row before the next to decode).
  base::Result<void> decodeTo(int last, int keep) {
    while (in_.rowsRead() <= last) {
      const int next = in_.rowsRead();
      const int live = std::max(0, next - std::max(keep, head_.height));
      const int n = next < head_.height ? head_.height - next : bandRows - live;
      for (int i = 0; i < n; ++i) slots_[static_cast<size_t>(i)] = row(next + i);
      if (auto ok = in_.read(slots_.data(), n); !ok) return ok;
    }
    return {};
  }

  // Decodes the rest and checks the whole frame decoded cleanly.
  base::Result<void> finish() {
    if (auto ok = decodeTo(height() - 1, height()); !ok) return ok;
    return in_.finish();
  }

 private:
  JpegRows in_;
  size_t stride_;
  RgbaImage head_;
  Pixels band_;
  std::vector<uint8_t*> slots_;
};

// While the island is still searched: the frame decoded, marked with the island pill and
// scaled to outW × outH, with the bytes of doing so to the whole decoded frame. The top rows
// are searched only once the whole frame has decoded cleanly, so that a broken frame is never
// searched (as before); output rows that blend them are scaled last, once the pill is painted.
base::Result<RgbaImage> decodeScaled(JpegRows in, int outW, int outH) {
  const int w = in.width(), h = in.height();
  const int held = islandRows(w, h);
  BandedFrame src(std::move(in), held);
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
    if (auto ok = src.decodeTo(rows.r1, rows.r0); !ok) return std::unexpected(ok.error());
    scaler.row(rows, src.row(rows.r0), src.row(rows.r1), out.at(0, y));
  }
  if (auto ok = src.finish(); !ok) return std::unexpected(ok.error());
  if (held > 0) applyIslandTop(src.head(), h);
  for (int y = 0; y < heldBack; ++y) {
    const RowScaler::Rows rows = scaler.rowsFor(y);
    scaler.row(rows, src.row(rows.r0), src.row(rows.r1), out.at(0, y));
  }
  return out;
}

// Once the island is known or given up, painting it changes no state, so the whole road runs
// in bands: decoded, painted, scaled and encoded rows never leave the cache, and the bytes are
// those of encoding the whole scaled frame.
base::Result<std::string> decodeScaleEncode(JpegRows in, JpegRowsOut enc, int outW, int outH) {
  const int w = in.width(), h = in.height();
  BandedFrame src(std::move(in), islandRows(w, h));
  if (src.head().height > 0) {
    if (auto ok = src.decodeTo(src.head().height - 1, 0); !ok) return std::unexpected(ok.error());
    applyIslandTop(src.head(), h);
  }
  const RowScaler scaler(w, h, outW, outH);
  const size_t outStride = static_cast<size_t>(outW) * 4;
  Pixels band(outStride * bandRows);
  std::vector<const uint8_t*> rows(bandRows);
  for (int i = 0; i < bandRows; ++i) rows[static_cast<size_t>(i)] = band.data() + outStride * i;
  for (int y = 0; y < outH; ++y) {
    const RowScaler::Rows r = scaler.rowsFor(y);
    if (auto ok = src.decodeTo(r.r1, r.r0); !ok) return std::unexpected(ok.error());
    scaler.row(r, src.row(r.r0), src.row(r.r1), band.data() + outStride * (y % bandRows));
    if (y % bandRows == bandRows - 1 || y == outH - 1)
      if (auto ok = enc.write(rows.data(), y % bandRows + 1); !ok)
        return std::unexpected(ok.error());
  }
  if (auto ok = src.finish(); !ok) return std::unexpected(ok.error());
  return enc.finish();
}

// True when painting the known pill into the top rows of a frame `height` rows high would
// change nothing that shows: every pixel it covers is already black. Only the rows of MCUs the
// pill touches are decoded, so a frame whose island is drawn (as a simulator draws it) costs a
// sliver of a decode and goes out as it came.
bool pillAlreadyBlack(std::string_view jpeg, int width, int height) {
  auto in = JpegRows::open(jpeg);
  if (!in) return false;
  RgbaImage top{width, islandRows(width, height), Pixels()};
  if (top.height <= 0) return true;
  top.pix.resize(static_cast<size_t>(width) * static_cast<size_t>(top.height) * 4);
  std::vector<uint8_t*> rows(static_cast<size_t>(top.height));
  for (int y = 0; y < top.height; ++y) rows[static_cast<size_t>(y)] = top.at(0, y);
  if (!in->read(rows.data(), top.height)) return false;
  RgbaImage painted = top;
  const auto r = applyIslandTop(painted, height);
  if (!r) return true;
  for (int y = r->top; y < r->bottom; ++y)
    for (int x = r->left; x < r->right; ++x)
      if (std::memcmp(painted.at(x, y), top.at(x, y), 3) != 0 && !isBlack(top.at(x, y)))
        return false;
  return true;
}

// At the frame's own size, upright, with no quality asked for, the pill is the only change: the
// blocks it covers are encoded again and every other block stays as it came (a frame whose
// search finds nothing, or whose pill is already black, comes back as it is). While the island
// is searched, the whole frame is read first, so that a broken frame is never searched.
base::Result<Frame> pillOnly(const Frame& jpeg, int w, int h) {
  const auto paint = [h](RgbaImage& top) {
    const auto r = applyIslandTop(top, h);
    return r ? PixelRect{r->left, r->top, r->right, r->bottom} : PixelRect{};
  };
  if (!islandSearching()) {
    if (pillAlreadyBlack(*jpeg, w, h)) return jpeg;
    // With a restart marker after every row, only the pill's rows are read and written.
    auto spliced = spliceTopRows(*jpeg, islandRows(w, h), defaultQuality < 96, paint);
    if (!spliced) return std::unexpected(spliced.error());
    if (spliced->applies)
      return spliced->jpeg ? std::make_shared<const std::string>(std::move(*spliced->jpeg)) : jpeg;
  }
  auto out = editTopRows(*jpeg, islandRows(w, h), defaultQuality < 96, paint);
  if (!out) return std::unexpected(out.error());
  if (!*out) return jpeg;
  return std::make_shared<const std::string>(std::move(**out));
}

// Decoded whole, marked with the island pill, turned upright and encoded at its own size.
base::Result<std::string> wholeFrame(std::string_view jpeg, int quality) {
  auto decoded = decodeJpeg(jpeg);
  if (!decoded) return std::unexpected(decoded.error());
  RgbaImage img = std::move(*decoded);
  applyIsland(img);
  return encodeJpeg(uprightFrame(std::move(img)), quality);
}

base::Result<std::string> scaledFrame(std::string_view jpeg, int outW, int outH, int quality) {
  auto in = JpegRows::open(jpeg);
  if (!in) return std::unexpected(in.error());
  // The turn needs the whole scaled frame, and so does a search that may not succeed.
  if (!landscape() && !islandSearching()) {
    auto planar = scaledInYcc(jpeg, outW, outH, quality, knownPill(in->width(), in->height()));
    if (!planar) return std::unexpected(planar.error());
    if (*planar) return std::move(**planar);
    // It refuses when TurboJPEG's encoder takes settings from the environment: then that encodes.
    if (auto enc = JpegRowsOut::open(outW, outH, quality))
      return decodeScaleEncode(std::move(*in), std::move(*enc), outW, outH);
  }
  auto img = decodeScaled(std::move(*in), outW, outH);
  if (!img) return std::unexpected(img.error());
  return encodeJpeg(uprightFrame(std::move(*img)), quality);
}

}  // namespace

Frame encodeFrame(const Frame& jpeg, const streamCfg& cfg) {
  if (!jpeg || passesThrough(cfg)) return jpeg;
  const auto size = jpegSize(*jpeg);
  if (!size) return jpeg;
  const auto [w, h] = outputSize(size->first, size->second, cfg.maxW);
  const bool ownSize = w == size->first && h == size->second;
  if (ownSize && cfg.quality == 0 && !landscape())
    if (auto out = pillOnly(jpeg, w, h)) return *out;
  const int quality = cfg.quality >= 1 && cfg.quality <= 100 ? cfg.quality : defaultQuality;
  auto out = !ownSize ? scaledFrame(*jpeg, w, h, quality) : wholeFrame(*jpeg, quality);
  if (!out) return jpeg;
  return std::make_shared<const std::string>(std::move(*out));
}

}  // namespace vistrel
