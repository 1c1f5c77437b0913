// JPEGs written by libjpeg's own API with a restart marker after every few rows of MCUs, as
// lenstrap writes them, for the tests of what reads such files row by row. Test code only.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

#include "vistrel/frames/image.h"

namespace vistrel {

// `img` as libjpeg writes it at quality 85 with a restart marker after every `restartRows` rows
// of MCUs (none for 0), its Huffman tables the standard ones or made for the image.
inline std::string libjpegEncode(const RgbaImage& img, int restartRows, bool optimize) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(img.width);
  c.image_height = static_cast<JDIMENSION>(img.height);
  c.input_components = 4;
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.dct_method = JDCT_IFAST;
  c.restart_in_rows = restartRows;
  c.optimize_coding = optimize ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(img.at(0, static_cast<int>(c.next_scanline)));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string jpeg(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return jpeg;
}

}  // namespace vistrel
