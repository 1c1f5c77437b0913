#include "capture/stream_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "base/jpeg_restarts.h"
#include "base/libjpeg_glue.h"

namespace lenstrap {

using base::libjpeg::guarded;

namespace {

// A strip is at least this many rows of MCUs, so that a small image is not cut up for nothing.
constexpr int kLeastMcuRows = 8;
constexpr int kMcuRows = 16;  // pixels in a row of MCUs at 4:2:0

}  // namespace

struct StripJpegEncoder::Strip : base::libjpeg::Compressor {
  bool ok = false;

  Strip() {
    guarded(guard, [&] {
      jpeg_create_compress(&cinfo);
      created = true;
      cinfo.dest = &dest.mgr;
    });
  }
};

namespace {

// Rows y0..y1-1 of `s` as a JPEG of their own into `strip`; false with its message on failure.
bool encodeRows(StripJpegEncoder::Strip& strip, const Sample& s, int y0, int y1, int quality) {
  if (!strip.created) return false;
  jpeg_compress_struct* c = &strip.cinfo;
  const bool ok = guarded(strip.guard, [&] {
    c->image_width = static_cast<JDIMENSION>(s.width);
    c->image_height = static_cast<JDIMENSION>(y1 - y0);
    c->input_components = 4;
    c->in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(c);  // YCbCr at 4:2:0, the standard Huffman tables
    jpeg_set_quality(c, quality, TRUE);
    c->dct_method = JDCT_IFAST;
    c->restart_in_rows = 1;
    jpeg_start_compress(c, TRUE);
    JSAMPROW rows[kMcuRows];
    while (c->next_scanline < c->image_height) {
      const int y = y0 + static_cast<int>(c->next_scanline);
      const int n = std::min(kMcuRows, y1 - y);
      for (int i = 0; i < n; ++i)
        rows[i] = const_cast<JSAMPROW>(s.pixels + static_cast<std::size_t>(y + i) * s.stride);
      jpeg_write_scanlines(c, rows, static_cast<JDIMENSION>(n));
    }
    jpeg_finish_compress(c);
  });
  // An encoder left mid-image by an error is made ready for the next one.
  if (!ok) jpeg_abort_compress(c);
  return ok;
}

// The strips' files as one: the first strip's header with the whole height, then every strip's
// rows in order.
base::Result<std::string> joinStrips(std::span<const std::string_view> files, int height) {
  std::vector<std::string_view> rows;
  base::JpegSegments first;
  for (std::size_t k = 0; k < files.size(); ++k) {
    auto parts = base::splitAtRestarts(files[k]);
    if (!parts || !parts->restartsEveryRow())
      return base::fail("jpeg encoder: a strip without a restart marker after every row");
    if (k == 0) first = *parts;
    rows.insert(rows.end(), parts->segments.begin(), parts->segments.end());
  }
  return base::joinAtRestarts(first.head, first.heightAt, height, rows);
}

}  // namespace

int StripJpegEncoder::defaultThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

StripJpegEncoder::StripJpegEncoder(int threads) : pool_(std::max(threads, 1) - 1) {
  for (int i = 0; i < pool_.width(); ++i) strips_.push_back(std::make_unique<Strip>());
}

StripJpegEncoder::~StripJpegEncoder() = default;

std::uint64_t StripJpegEncoder::largestJpeg(int width, int height) {
  // Beside TurboJPEG's bound for the image, a marker and a byte of padding for every row of MCUs.
  const std::uint64_t rows = (static_cast<std::uint64_t>(height) + kMcuRows - 1) / kMcuRows;
  return tjBufSize(width, height, TJSAMP_420) + 3 * rows;
}

base::Result<std::string> StripJpegEncoder::encode(const Sample& s, double quality) {
  if (!s.pixels || s.width <= 0 || s.height <= 0 || s.stride < std::size_t(s.width) * 4)
    return base::fail("jpeg encoder: no image");
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.01, 1.0) * 100));
  const int mcuRows = (s.height + kMcuRows - 1) / kMcuRows;
  const int parts = std::clamp(mcuRows / kLeastMcuRows, 1, pool_.width());
  const int perStrip = (mcuRows + parts - 1) / parts * kMcuRows;
  pool_.run(parts, [&](int k) {
    Strip& strip = *strips_[static_cast<std::size_t>(k)];
    strip.ok = encodeRows(strip, s, k * perStrip, std::min(s.height, (k + 1) * perStrip), q);
  });
  std::vector<std::string_view> files;
  for (int k = 0; k < parts; ++k) {
    const Strip& strip = *strips_[static_cast<std::size_t>(k)];
    if (!strip.ok) return base::fail(fmt::format("jpeg encoder: {}", strip.guard.message));
    files.push_back(strip.dest.out);
  }
  if (parts == 1) return std::string(files[0]);
  return joinStrips(files, s.height);
}

}  // namespace lenstrap
