// The JPEG codec: decoding to 8-bit RGBA and encoding baseline JPEG at a quality, whole through
// libjpeg-turbo's TurboJPEG API, or a few rows at a time through its libjpeg API with the same
// bytes. Calls block only on the computation and may run on several threads at once: each
// thread keeps its own codec handles, released when the thread ends.
// The caller owns every image and buffer returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "vistrel/frames/image.h"

namespace vistrel {

// The image in `jpeg` as RGBA (alpha 255), colours converted from the file's colour model.
// Fails on anything that is not a complete, decodable JPEG, warnings included.
base::Result<RgbaImage> decodeJpeg(std::string_view jpeg);

// The most pixels a frame may have: 64 Mi, four times a 5K display. A header may claim up to
// 65535 x 65535 pixels in a few hundred bytes; decoding what it claims would take gigabytes.
inline constexpr int64_t maxFramePixels = int64_t{64} << 20;

// The width and height in the header of `jpeg`, which decodeJpeg would accept (the image data
// itself is not looked at). Fails on a header that claims more than maxFramePixels pixels, so
// that no decoder here ever starts on one.
base::Result<std::pair<int, int>> jpegSize(std::string_view jpeg);

// `img` as a baseline JPEG (4:2:0) at `quality`, 1 to 100. Fails on an empty image or a
// quality out of range.
base::Result<std::string> encodeJpeg(const RgbaImage& img, int quality);

// A JPEG decoded from the top down a few rows at a time, so that each band can be used while it
// is still in cache: the rows are the very bytes decodeJpeg gives, and it accepts and refuses
// the same files (a warning anywhere, up to the end of the image, is a failure). One thread at
// a time; it reads `jpeg` in place, which must outlive it.
class JpegRows {
 public:
  static base::Result<JpegRows> open(std::string_view jpeg);
  JpegRows(JpegRows&&) noexcept;
  JpegRows& operator=(JpegRows&&) noexcept;
  ~JpegRows();

  int width() const;
  int height() const;
  int rowsRead() const;

  // Decodes the next `n` rows (at most those left), row i to `rows[i]`, width × 4 bytes each.
  base::Result<void> read(uint8_t* const* rows, int n);

  // After the last row: reads to the end of the image, and fails on any warning met so far.
  base::Result<void> finish();

  struct State;  // libjpeg's decoder and its error handling, kept in place while moved

 private:
  explicit JpegRows(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// A baseline JPEG (4:2:0) written from the top down a few rows at a time: the bytes encodeJpeg
// writes for the same rows at the same quality. It refuses to start while TurboJPEG takes
// settings from the environment (TJ_OPTIMIZE and the like), so that the two never differ.
// One thread at a time.
class JpegRowsOut {
 public:
  // Fails as encodeJpeg does on an empty size or a quality out of range.
  static base::Result<JpegRowsOut> open(int width, int height, int quality);
  JpegRowsOut(JpegRowsOut&&) noexcept;
  JpegRowsOut& operator=(JpegRowsOut&&) noexcept;
  ~JpegRowsOut();

  // Encodes the next `n` rows, width × 4 bytes of RGBA each.
  base::Result<void> write(const uint8_t* const* rows, int n);

  // After the last row: the whole JPEG.
  base::Result<std::string> finish();

  struct State;  // libjpeg's encoder, its error handling and the output, kept in place

 private:
  explicit JpegRowsOut(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// Columns left..right and rows top..bottom of an image, right and bottom exclusive.
struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// `jpeg` with a change to its top rows, without decoding or encoding the rest: its first `rows`
// rows (to the end of their row of MCUs), decoded as JpegRows decodes them, go to `edit`, which
// may change them and returns the rectangle it changed. The blocks of every MCU that rectangle
// touches are encoded again from the edited pixels with the file's own quantization tables and
// sampling (the forward DCT the fast integer one when `fastDct`, as encodeJpeg picks it below
// quality 96, else the accurate one); every other block keeps its coefficients as they came, and
// the whole is written again as baseline JPEG with the standard Huffman tables and the file's
// restart interval. No JPEG when the
// rectangle is empty. Fails on a file decodeJpeg refuses (all its blocks are read first, so a
// broken file never reaches `edit`) and on one in neither YCbCr nor greyscale.
base::Result<std::optional<std::string>> editTopRows(
    std::string_view jpeg, int rows, bool fastDct,
    const std::function<PixelRect(RgbaImage&)>& edit);

}  // namespace vistrel
