// What every user of libjpeg's own API shares (vistrel's codecs, lenstrap's strip encoder):
// errors turned into values (a fatal error jumps back to the guarded call, warnings are kept),
// a compressor writing into a string that grows as it fills, a decompressor, the setup and end
// of an encoder as TurboJPEG sets itself for 4:2:0, and the test for TurboJPEG's environment
// settings. One thread at a time per compressor or decompressor.
#pragma once

// jpeglib.h uses FILE and size_t without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>

#include "base/error.h"

namespace base::libjpeg {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// the guarded call below. Between the two lie only libjpeg's C frames and guarded's own, which
// hold no objects with destructors. Warnings are kept, not printed.
struct Guard {
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool warned = false;
  char message[JMSG_LENGTH_MAX] = {};
};

// Points `c` at `g` for its errors; the manager to set as c->err.
jpeg_error_mgr* errorsTo(Guard& g, j_common_ptr c);

// Runs f; false when libjpeg raised a fatal error inside it (its message is in g.message).
template <class F>
bool guarded(Guard& g, F&& f) {
  if (setjmp(g.jump) != 0) return false;
  f();
  return true;
}

// The encoder writes into a string that doubles as it fills, its room kept from one image to
// the next. libjpeg hands back the manager, the first member, from which the string is found.
struct StringDest {
  jpeg_destination_mgr mgr{};
  std::string out;

  StringDest();
};

// A compressor writing into `dest`, its errors to `guard`. `created` once jpeg_create_compress
// has run (inside a guarded call), so that it is destroyed with this.
struct Compressor {
  jpeg_compress_struct cinfo{};
  Guard guard;
  StringDest dest;
  bool created = false;

  Compressor();
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
};

// A decompressor, its errors to `guard`; `created` as for Compressor.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  Guard guard;
  bool created = false;

  Decompressor();
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
};

// Creates c's compressor and starts it on a width × height image of `components` samples a pixel
// in `in`, taken as planes when `raw`, set as TurboJPEG sets itself for 4:2:0: its defaults, the
// fast integer DCT below quality 96, YCbCr with the luma sampled twice as densely both ways.
// Fails on an empty size, a quality out of 1 to 100, while TurboJPEG takes settings from the
// environment (the two would differ), and on libjpeg's errors.
Result<void> startTurbo420(Compressor& c, int width, int height, int quality, J_COLOR_SPACE in,
                           int components, bool raw);

// After every row: the whole JPEG.
Result<std::string> finishCompress(Compressor& c);

// After every row: reads to the end of the image, and fails on any warning met so far.
Result<void> finishDecompress(Decompressor& d);

// TurboJPEG's encoder reads TJ_OPTIMIZE and the like from the environment on every call and
// changes its output by them; libjpeg's own API does not.
bool turboEnvironment();

}  // namespace base::libjpeg
