// A picture in planar 4:2:0 YCbCr (I420), as the H.264 encoders take it, and the decoding of a
// published JPEG frame straight into one. JPEG's own full-range BT.601 samples are kept as they
// are (the stream says so in its colour description), so a 4:2:0 frame is decoded without any
// conversion. One thread at a time per picture; a picture is not changed once handed to an
// encoder.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "vistrel/frames/image.h"

namespace vistrel {

struct YuvPicture {
  // The coded size: the picture's own, each side rounded up to even (4:2:0 codes pairs of rows
  // and columns). The padding repeats the last column and row.
  int width = 0;
  int height = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
  int yStride = 0;
  int cStride = 0;
  Pixels y, cb, cr;

  uint8_t* yRow(int r) { return y.data() + static_cast<size_t>(r) * yStride; }
  uint8_t* cbRow(int r) { return cb.data() + static_cast<size_t>(r) * cStride; }
  uint8_t* crRow(int r) { return cr.data() + static_cast<size_t>(r) * cStride; }
  const uint8_t* yRow(int r) const { return y.data() + static_cast<size_t>(r) * yStride; }
};

// `jpeg` decoded into `out`, whose buffers are reused when large enough. A baseline 4:2:0 frame
// (every frame vistrel encodes, and lenstrap's) is decoded to its planes as stored; any other
// is decoded to RGB and converted. Fails on what decodeJpeg refuses.
//
// `previous`, when given, is the JPEG whose decoding `out` holds now. Where both files have a
// restart marker after every row of MCUs (as lenstrap writes them) and the same header, a row
// of MCUs whose bytes are the same in both is the same picture and is left as it is: only the
// rows that changed are decoded, in runs. The result is the same as decoding the whole file.
// Returns the rows of MCUs decoded.
base::Result<int> decodeToYuv(std::string_view jpeg, YuvPicture& out,
                              std::string_view previous = {});

}  // namespace vistrel
