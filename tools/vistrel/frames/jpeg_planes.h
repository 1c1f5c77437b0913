// The JPEG codec's planar form, for 4:2:0 YCbCr frames: decoding a row of MCUs at a time to the
// Y, Cb and Cr planes as the file stores them (no chroma upsampling, no colour conversion), and
// encoding such planes a row of MCUs at a time with the choices encodeJpeg makes for the same
// quality (its quantization and Huffman tables, 4:2:0, the fast integer DCT below quality 96).
// One thread at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vistrel {

// Rows in one row of MCUs of a 4:2:0 frame: 16 of luma and 8 of each chroma plane.
inline constexpr int mcuLumaRows = 16;
inline constexpr int mcuChromaRows = 8;

// Where one row of MCUs is read from or written to. Luma rows hold lumaStride(width) samples,
// chroma rows chromaStride(width): whole MCUs.
struct PlaneRows {
  uint8_t* y[mcuLumaRows];
  uint8_t* cb[mcuChromaRows];
  uint8_t* cr[mcuChromaRows];
};

// The width and height of the chroma planes of a width × height 4:2:0 frame.
inline int chromaSize(int lumaSize) { return (lumaSize + 1) / 2; }
inline int lumaStride(int width) { return (width + 15) / 16 * 16; }
inline int chromaStride(int width) { return lumaStride(width) / 2; }

// A baseline 4:2:0 YCbCr JPEG decoded from the top down, one row of MCUs at a time, to its
// planes: the samples that JpegRows would upsample and convert to RGBA, with the same inverse
// DCT. It accepts and refuses what JpegRows does (a warning anywhere, up to the end of the image,
// is a failure), and refuses any other sampling, colour model or a progressive file. It reads
// `jpeg` in place, which must outlive it.
class JpegPlanes {
 public:
  static base::Result<JpegPlanes> open(std::string_view jpeg);
  JpegPlanes(JpegPlanes&&) noexcept;
  JpegPlanes& operator=(JpegPlanes&&) noexcept;
  ~JpegPlanes();

  int width() const;
  int height() const;
  int mcuRowsRead() const;

  // Decodes the next row of MCUs into `rows` (rows below the image are left as they were).
  base::Result<void> read(const PlaneRows& rows);

  // After the last row of MCUs: reads to the end of the image, and fails on any warning met.
  base::Result<void> finish();

  struct State;  // libjpeg's decoder and its error handling, kept in place while moved

 private:
  explicit JpegPlanes(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

// A baseline 4:2:0 JPEG written from its planes, one row of MCUs at a time. The samples past
// the width and height up to the next whole block are encoded into the edge blocks, so the
// caller repeats the last column and row into them, as libjpeg's own padding does. It refuses
// to start while TurboJPEG takes settings from the environment, as JpegRowsOut does.
class JpegPlanesOut {
 public:
  // Fails as encodeJpeg does on an empty size or a quality out of range.
  static base::Result<JpegPlanesOut> open(int width, int height, int quality);
  JpegPlanesOut(JpegPlanesOut&&) noexcept;
  JpegPlanesOut& operator=(JpegPlanesOut&&) noexcept;
  ~JpegPlanesOut();

  base::Result<void> write(const PlaneRows& rows);

  // After the last row of MCUs: the whole JPEG.
  base::Result<std::string> finish();

  struct State;  // libjpeg's encoder, its error handling and the output, kept in place

 private:
  explicit JpegPlanesOut(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace vistrel
