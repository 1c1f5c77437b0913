// A baseline JPEG cut at its restart markers, and put together again. Where a file has a marker
// after every row of MCUs, each row's entropy-coded bytes stand on their own (the DC predictions
// start again at every marker), so rows can be encoded apart (lenstrap encodes a frame in strips
// on several threads) or replaced while every other row keeps its bytes (vistrel paints the
// island's pill into the top rows only). Only the markers are looked at, never the coded data.
// Pure functions of their arguments.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

struct JpegSegments {
  std::string_view head;     // from the start of the file to the end of its one scan's header
  std::size_t heightAt = 0;  // where in `head` the frame header's two height bytes are
  int width = 0;
  int height = 0;
  int mcuWidth = 8;  // pixels an MCU covers across and down
  int mcuHeight = 8;
  int restartInterval = 0;  // MCUs between markers; 0 when the file has none
  // The entropy-coded bytes between the scan's header, its restart markers and its end, the
  // markers (and fill bytes before them) left out.
  std::vector<std::string_view> segments;

  int mcusPerRow() const { return (width + mcuWidth - 1) / mcuWidth; }
  int mcuRows() const { return (height + mcuHeight - 1) / mcuHeight; }
  // One segment for each row of MCUs.
  bool restartsEveryRow() const {
    return restartInterval == mcusPerRow() && std::ssize(segments) == mcuRows();
  }
};

// The parts of `jpeg`, which it points into. Fails on anything but a baseline or extended
// sequential Huffman-coded file with one scan over all its components, on restart markers out
// of their order, and on a file cut short before its end marker.
Result<JpegSegments> splitAtRestarts(std::string_view jpeg);

// A JPEG of `head` with the frame height at `heightAt` set to `height`, then `segments`, each
// after the first preceded by the next restart marker, then the end marker.
std::string joinAtRestarts(std::string_view head, std::size_t heightAt, int height,
                           std::span<const std::string_view> segments);

// The quantization and Huffman table segments of `head`, in order, as one string: two files
// whose tables are the same give the same string.
std::string jpegTables(std::string_view head);

}  // namespace base
