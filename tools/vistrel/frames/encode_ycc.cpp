#include "vistrel/frames/encode_ycc.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vistrel/frames/image.h"
#include "vistrel/frames/jpeg_planes.h"
#include "vistrel/frames/scale_plane.h"

namespace vistrel {

namespace {

// Rows of MCUs of a frame `width` wide, the last `slots` of them held, each in slot
// (row of MCUs) % slots: rows stay in cache from the decoder writing them to the scaler
// reading them, and the scaled ones from the scaler to the encoder.
class PlaneRing {
 public:
  PlaneRing(int width, int slots)
      : slots_(slots),
        lumaStride_(static_cast<size_t>(lumaStride(width))),
        chromaStride_(static_cast<size_t>(chromaStride(width))),
        y_(lumaStride_ * mcuLumaRows * static_cast<size_t>(slots)),
        cb_(chromaStride_ * mcuChromaRows * static_cast<size_t>(slots)),
        cr_(cb_.size()) {}

  uint8_t* y(int r) { return y_.data() + lumaStride_ * at(r, mcuLumaRows); }
  uint8_t* cb(int r) { return cb_.data() + chromaStride_ * at(r, mcuChromaRows); }
  uint8_t* cr(int r) { return cr_.data() + chromaStride_ * at(r, mcuChromaRows); }

  // The rows of MCU row `m`.
  PlaneRows mcuRow(int m) {
    PlaneRows rows{};
    for (int i = 0; i < mcuLumaRows; ++i) rows.y[i] = y(m * mcuLumaRows + i);
    for (int i = 0; i < mcuChromaRows; ++i) {
      rows.cb[i] = cb(m * mcuChromaRows + i);
      rows.cr[i] = cr(m * mcuChromaRows + i);
    }
    return rows;
  }

 private:
  size_t at(int r, int perMcu) const {
    return static_cast<size_t>(r / perMcu % slots_ * perMcu + r % perMcu);
  }

  int slots_;
  size_t lumaStride_, chromaStride_;
  Pixels y_, cb_, cr_;
};

// Source MCU rows held at most: "balanced" needs 3 and "saver" 4 on a phone's frame. A frame
// scaled down further, whose output rows of MCUs each span more source rows than that, takes the
// RGBA road, which holds 16 rows whatever the ratio.
constexpr int maxSlots = 6;

// Black in YCbCr: no luma, both chroma planes at their middle.
constexpr uint8_t blackChroma = 128;

bool inSpan(const PillShape::Span& s, int x) { return x >= s.first && x < s.last; }
bool empty(const PillShape::Span& s) { return s.last <= s.first; }

// The chroma sample over luma columns 2c, 2c + 1 of rows `top` and `bottom`, mixed with black
// by how many of those four pixels the pill covers: the four pixels painted black in RGB and
// subsampled again would average to that.
uint8_t mixedChroma(uint8_t v, int c, const PillShape::Span& top, const PillShape::Span& bottom) {
  const int n = inSpan(top, 2 * c) + inSpan(top, 2 * c + 1) + inSpan(bottom, 2 * c) +
                inSpan(bottom, 2 * c + 1);
  return static_cast<uint8_t>((v * (4 - n) + blackChroma * n + 2) / 4);
}

// The pill painted into MCU row `m` of the source planes.
void paintMcuRow(PlaneRing& ring, const PillShape& pill, int m) {
  const IslandRect& r = pill.rect();
  for (int y = std::max(r.top, m * mcuLumaRows); y < std::min(r.bottom, (m + 1) * mcuLumaRows);
       ++y) {
    const PillShape::Span s = pill.row(y);
    if (s.last > s.first)
      std::memset(ring.y(y) + s.first, 0, static_cast<size_t>(s.last - s.first));
  }
  for (int c = m * mcuChromaRows; c < (m + 1) * mcuChromaRows; ++c) {
    const PillShape::Span top = pill.row(2 * c), bottom = pill.row(2 * c + 1);
    if (empty(top) && empty(bottom)) continue;
    const int first = empty(top)      ? bottom.first
                      : empty(bottom) ? top.first
                                      : std::min(top.first, bottom.first);
    const int last = std::max(empty(top) ? 0 : top.last, empty(bottom) ? 0 : bottom.last);
    uint8_t* cb = ring.cb(c);
    uint8_t* cr = ring.cr(c);
    for (int x = first / 2; x < (last + 1) / 2; ++x) {
      cb[x] = mixedChroma(cb[x], x, top, bottom);
      cr[x] = mixedChroma(cr[x], x, top, bottom);
    }
  }
}

// The scalers of the three planes and the rows of source MCUs each row of output MCUs reads.
struct Geometry {
  int outW, outH;
  PlaneScaler luma, chroma;

  Geometry(int w, int h, int ow, int oh)
      : outW(ow),
        outH(oh),
        luma(w, h, ow, static_cast<double>(w) / ow, static_cast<double>(h) / oh),
        chroma(chromaSize(w), chromaSize(h), chromaSize(ow), static_cast<double>(w) / ow,
               static_cast<double>(h) / oh) {}

  int outMcuRows() const { return (outH + mcuLumaRows - 1) / mcuLumaRows; }

  // The first and last source MCU rows output MCU row j reads.
  std::pair<int, int> sourceOf(int j) const {
    const int y0 = j * mcuLumaRows, y1 = std::min(outH, y0 + mcuLumaRows) - 1;
    const int c0 = j * mcuChromaRows, c1 = std::min(chromaSize(outH), c0 + mcuChromaRows) - 1;
    return {std::min(luma.rowsFor(y0).r0 / mcuLumaRows, chroma.rowsFor(c0).r0 / mcuChromaRows),
            std::max(luma.rowsFor(y1).r1 / mcuLumaRows, chroma.rowsFor(c1).r1 / mcuChromaRows)};
  }

  // Source MCU rows to hold at once: the most any output MCU row reads.
  int slots() const {
    int most = 1;
    for (int j = 0; j < outMcuRows(); ++j) {
      const auto [first, last] = sourceOf(j);
      most = std::max(most, last - first + 1);
    }
    return most;
  }
};

// Rows `from`..`to`-1 of a plane `width` wide, scaled, their samples past `width` up to
// `stride` repeating the last one, as libjpeg pads an image to whole blocks.
template <class RowAt, class OutAt>
void scaleRows(const PlaneScaler& s, RowAt src, OutAt out, int from, int to, int width,
               int stride) {
  for (int y = from; y < to; ++y) {
    const PlaneScaler::Rows r = s.rowsFor(y);
    uint8_t* o = out(y);
    s.row(r, src(r.r0), src(r.r1), o);
    std::memset(o + width, o[width - 1], static_cast<size_t>(stride - width));
  }
}

// The rows of an output MCU row below the image's last, repeating it.
void padBottom(PlaneRows& rows, int lumaLeft, int chromaLeft, int width) {
  for (int i = lumaLeft; i < mcuLumaRows; ++i)
    std::memcpy(rows.y[i], rows.y[lumaLeft - 1], static_cast<size_t>(lumaStride(width)));
  for (int i = chromaLeft; i < mcuChromaRows; ++i) {
    std::memcpy(rows.cb[i], rows.cb[chromaLeft - 1], static_cast<size_t>(chromaStride(width)));
    std::memcpy(rows.cr[i], rows.cr[chromaLeft - 1], static_cast<size_t>(chromaStride(width)));
  }
}

}  // namespace

base::Result<std::optional<std::string>> scaledInYcc(std::string_view jpeg, int outW, int outH,
                                                     int quality, std::optional<IslandRect> pill) {
  auto in = JpegPlanes::open(jpeg);
  if (!in) return std::optional<std::string>();
  auto enc = JpegPlanesOut::open(outW, outH, quality);
  if (!enc) return std::optional<std::string>();
  const int w = in->width(), h = in->height();
  const Geometry g(w, h, outW, outH);
  const int slots = g.slots();
  if (slots > maxSlots) return std::optional<std::string>();
  PlaneRing src(w, slots), out(outW, 1);
  const std::optional<PillShape> shape =
      pill ? std::optional<PillShape>(PillShape(*pill, w, h)) : std::nullopt;
  const int srcMcuRows = (h + mcuLumaRows - 1) / mcuLumaRows;
  const int cw = chromaSize(outW), ch = chromaSize(outH);
  int decoded = 0;
  auto decodeTo = [&](int last) -> base::Result<void> {
    for (; decoded <= last && decoded < srcMcuRows; ++decoded) {
      if (auto ok = in->read(src.mcuRow(decoded)); !ok) return ok;
      if (shape) paintMcuRow(src, *shape, decoded);
    }
    return {};
  };
  for (int j = 0; j < g.outMcuRows(); ++j) {
    if (auto ok = decodeTo(g.sourceOf(j).second); !ok) return std::unexpected(ok.error());
    const int y0 = j * mcuLumaRows, y1 = std::min(outH, y0 + mcuLumaRows);
    const int c0 = j * mcuChromaRows, c1 = std::min(ch, c0 + mcuChromaRows);
    scaleRows(
        g.luma, [&](int r) { return src.y(r); }, [&](int y) { return out.y(y); }, y0, y1, outW,
        lumaStride(outW));
    scaleRows(
        g.chroma, [&](int r) { return src.cb(r); }, [&](int y) { return out.cb(y); }, c0, c1, cw,
        chromaStride(outW));
    scaleRows(
        g.chroma, [&](int r) { return src.cr(r); }, [&](int y) { return out.cr(y); }, c0, c1, cw,
        chromaStride(outW));
    PlaneRows rows = out.mcuRow(0);
    padBottom(rows, y1 - y0, c1 - c0, outW);
    if (auto ok = enc->write(rows); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = decodeTo(srcMcuRows - 1); !ok) return std::unexpected(ok.error());
  if (auto ok = in->finish(); !ok) return std::unexpected(ok.error());
  auto bytes = enc->finish();
  if (!bytes) return std::unexpected(bytes.error());
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace vistrel
