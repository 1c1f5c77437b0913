#include "vistrel/frames/jpeg.h"

#include <turbojpeg.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "base/libjpeg_glue.h"

namespace vistrel {

namespace {

struct HandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

struct BufferDeleter {
  void operator()(unsigned char* b) const { tjFree(b); }
};
using Buffer = std::unique_ptr<unsigned char, BufferDeleter>;

// A TurboJPEG handle is not safe for concurrent use; one per thread keeps calls independent
// without the cost of creating a handle for every frame.
Handle& decompressorHandle() {
  thread_local Handle h;
  if (!h) h.reset(tjInitDecompress());
  return h;
}

tjhandle decompressor() { return decompressorHandle().get(); }

tjhandle compressor() {
  thread_local Handle h;
  if (!h) h.reset(tjInitCompress());
  return h.get();
}

std::string reason(tjhandle h) { return tjGetErrorStr2(h); }

}  // namespace

base::Result<std::pair<int, int>> jpegSize(std::string_view jpeg) {
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  base::Result<std::pair<int, int>> got = base::fail("jpeg header: empty image");
  // TurboJPEG's handle can come out of reading one header unable to read the next (here, after
  // the header of a file cut short within its image data): a header refused is read once more
  // with a new handle, so that a good frame is never refused for the one before it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) decompressorHandle().reset(tjInitDecompress());
    tjhandle h = decompressor();
    if (!h) return base::fail(fmt::format("jpeg decoder: {}", tjGetErrorStr2(nullptr)));
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(h, src, size, &width, &height, &subsamp, &colorspace) != 0)
      got = base::fail(fmt::format("jpeg header: {}", reason(h)));
    else if (width <= 0 || height <= 0)
      got = base::fail("jpeg header: empty image");
    else if (int64_t{width} * height > maxFramePixels)
      return base::fail(
          fmt::format("jpeg header: {}x{} is more pixels than a frame may have", width, height));
    else
      return std::pair{width, height};
  }
  return got;
}

base::Result<RgbaImage> decodeJpeg(std::string_view jpeg) {
  auto dims = jpegSize(jpeg);
  if (!dims) return std::unexpected(dims.error());
  const auto [width, height] = *dims;
  tjhandle h = decompressor();
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  RgbaImage img;
  img.width = width;
  img.height = height;
  img.pix.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  if (tjDecompress2(h, src, size, img.pix.data(), width, width * 4, height, TJPF_RGBA, 0) != 0)
    return base::fail(fmt::format("jpeg decode: {}", reason(h)));
  return img;
}

base::Result<std::string> encodeJpeg(const RgbaImage& img, int quality) {
  if (img.width <= 0 || img.height <= 0) return base::fail("jpeg encode: empty image");
  if (quality < 1 || quality > 100)
    return base::fail(fmt::format("jpeg encode: quality {}", quality));
  if (img.pix.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4)
    return base::fail("jpeg encode: pixel buffer does not match the size");
  tjhandle h = compressor();
  if (!h) return base::fail(fmt::format("jpeg encoder: {}", tjGetErrorStr2(nullptr)));
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(h, img.pix.data(), img.width, img.width * 4, img.height, TJPF_RGBA, &out,
                       &outSize, TJSAMP_420, quality, 0);
  Buffer owned(out);  // TurboJPEG may have allocated even when it fails
  if (rc != 0) return base::fail(fmt::format("jpeg encode: {}", reason(h)));
  return std::string(reinterpret_cast<const char*>(owned.get()), outSize);
}

using base::libjpeg::guarded;

struct JpegRows::State : base::libjpeg::Decompressor {};

JpegRows::JpegRows(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegRows::JpegRows(JpegRows&&) noexcept = default;
JpegRows& JpegRows::operator=(JpegRows&&) noexcept = default;
JpegRows::~JpegRows() = default;

base::Result<JpegRows> JpegRows::open(std::string_view jpeg) {
  // The same header check as decodeJpeg's, so that both refuse the same files.
  auto dims = jpegSize(jpeg);
  if (!dims) return std::unexpected(dims.error());
  const auto [width, height] = *dims;
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());

  auto s = std::make_unique<State>();
  jpeg_decompress_struct* cinfo = &s->cinfo;
  const bool ok = guarded(s->guard, [&] {
    jpeg_create_decompress(cinfo);
    s->created = true;
    jpeg_mem_src(cinfo, src, size);
    jpeg_read_header(cinfo, TRUE);
    // TurboJPEG's RGBA output with its defaults: accurate integer DCT, smooth upsampling.
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
  });
  if (!ok) return base::fail(fmt::format("jpeg decode: {}", s->guard.message));
  if (static_cast<int>(cinfo->output_width) != width ||
      static_cast<int>(cinfo->output_height) != height || cinfo->output_components != 4)
    return base::fail("jpeg decode: unexpected output size");
  return JpegRows(std::move(s));
}

int JpegRows::width() const { return static_cast<int>(s_->cinfo.output_width); }
int JpegRows::height() const { return static_cast<int>(s_->cinfo.output_height); }
int JpegRows::rowsRead() const { return static_cast<int>(s_->cinfo.output_scanline); }

base::Result<void> JpegRows::read(uint8_t* const* rows, int n) {
  jpeg_decompress_struct* cinfo = &s_->cinfo;
  n = std::min(n, height() - rowsRead());
  int done = 0;
  bool stalled = false;
  const bool ok = guarded(s_->guard, [&] {
    while (done < n) {
      const JDIMENSION got = jpeg_read_scanlines(cinfo, const_cast<JSAMPARRAY>(rows + done),
                                                 static_cast<JDIMENSION>(n - done));
      if (got == 0) {  // only a suspending source stops short; memory never does
        stalled = true;
        return;
      }
      done += static_cast<int>(got);
    }
  });
  if (!ok) return base::fail(fmt::format("jpeg decode: {}", s_->guard.message));
  if (stalled) return base::fail("jpeg decode: no rows decoded");
  return {};
}

base::Result<void> JpegRows::finish() { return base::libjpeg::finishDecompress(*s_); }

struct JpegRowsOut::State : base::libjpeg::Compressor {};

JpegRowsOut::JpegRowsOut(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegRowsOut::JpegRowsOut(JpegRowsOut&&) noexcept = default;
JpegRowsOut& JpegRowsOut::operator=(JpegRowsOut&&) noexcept = default;
JpegRowsOut::~JpegRowsOut() = default;

base::Result<JpegRowsOut> JpegRowsOut::open(int width, int height, int quality) {
  auto s = std::make_unique<State>();
  auto ok = base::libjpeg::startTurbo420(*s, width, height, quality, JCS_EXT_RGBA, 4, false);
  if (!ok) return std::unexpected(ok.error());
  return JpegRowsOut(std::move(s));
}

base::Result<void> JpegRowsOut::write(const uint8_t* const* rows, int n) {
  jpeg_compress_struct* cinfo = &s_->cinfo;
  const bool ok = guarded(s_->guard, [&] {
    int done = 0;
    while (done < n) {
      const JDIMENSION got = jpeg_write_scanlines(cinfo, const_cast<JSAMPARRAY>(rows + done),
                                                  static_cast<JDIMENSION>(n - done));
      if (got == 0) return;  // all rows written already: the extra ones are not taken
      done += static_cast<int>(got);
    }
  });
  if (!ok) return base::fail(fmt::format("jpeg encode: {}", s_->guard.message));
  return {};
}

base::Result<std::string> JpegRowsOut::finish() { return base::libjpeg::finishCompress(*s_); }

namespace {

// One libjpeg decompressor reading a JPEG in memory, with its errors kept.
struct Decoder : base::libjpeg::Decompressor {
  // The file's coefficients, every block of it entropy-decoded; null on an error or a warning.
  jvirt_barray_ptr* readCoefficients(std::string_view jpeg) {
    jvirt_barray_ptr* coefs = nullptr;
    const bool ok = guarded(guard, [&] {
      jpeg_create_decompress(&cinfo);
      created = true;
      jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                   static_cast<unsigned long>(jpeg.size()));
      jpeg_read_header(&cinfo, TRUE);
      coefs = jpeg_read_coefficients(&cinfo);
    });
    return ok && !guard.warned ? coefs : nullptr;
  }
};

// One libjpeg compressor writing into a string, its parameters those of `src` (quantization
// tables, sampling, colour space), with its errors kept.
struct Encoder : base::libjpeg::Compressor {
  bool like(jpeg_decompress_struct& src) {
    return guarded(guard, [&] {
      jpeg_create_compress(&cinfo);
      created = true;
      cinfo.dest = &dest.mgr;
      jpeg_copy_critical_parameters(&src, &cinfo);
    });
  }
};

// Rows y0..y1-1 of `img`, encoded with the parameters of `src` and the forward DCT `dct`.
base::Result<std::string> encodeBand(jpeg_decompress_struct& src, const RgbaImage& img, int y0,
                                     int y1, J_DCT_METHOD dct) {
  Encoder band;
  if (!band.like(src)) return base::fail(fmt::format("jpeg encode: {}", band.guard.message));
  const bool ok = guarded(band.guard, [&] {
    band.cinfo.image_height = static_cast<JDIMENSION>(y1 - y0);
    band.cinfo.in_color_space = JCS_EXT_RGBA;
    band.cinfo.input_components = 4;
    band.cinfo.dct_method = dct;
    jpeg_start_compress(&band.cinfo, TRUE);
    for (int y = y0; y < y1; ++y) {
      JSAMPROW row = const_cast<JSAMPROW>(img.at(0, y));
      jpeg_write_scanlines(&band.cinfo, &row, 1);
    }
    jpeg_finish_compress(&band.cinfo);
  });
  if (!ok) return base::fail(fmt::format("jpeg encode: {}", band.guard.message));
  return std::move(band.dest.out);
}

// A decoder takes a zero quantization step (it only multiplies by it); the forward DCT divides
// by every step, so a band encoded with such a table would divide by zero.
bool tablesEncode(const jpeg_decompress_struct& src) {
  for (int ci = 0; ci < src.num_components; ++ci) {
    const JQUANT_TBL* q = src.comp_info[ci].quant_table;
    if (!q || std::find(std::begin(q->quantval), std::end(q->quantval), 0) != std::end(q->quantval))
      return false;
  }
  return true;
}

JDIMENSION roundUp(JDIMENSION v, JDIMENSION m) { return (v + m - 1) / m * m; }

// Copies the blocks of every component under the MCUs from (mx0, my0) to (mx1, my1), exclusive,
// from the band's coefficients (whose first MCU row is my0) into the frame's.
void copyBlocks(jpeg_decompress_struct& frame, jvirt_barray_ptr* to, jpeg_decompress_struct& band,
                jvirt_barray_ptr* from, JDIMENSION mx0, JDIMENSION my0, JDIMENSION mx1,
                JDIMENSION my1) {
  for (int ci = 0; ci < frame.num_components; ++ci) {
    const jpeg_component_info& c = frame.comp_info[ci];
    const auto hs = static_cast<JDIMENSION>(c.h_samp_factor),
               vs = static_cast<JDIMENSION>(c.v_samp_factor);
    const JDIMENSION rows = roundUp(c.height_in_blocks, vs), cols = roundUp(c.width_in_blocks, hs);
    const JDIMENSION bandRows = roundUp(band.comp_info[ci].height_in_blocks, vs);
    const JDIMENSION r0 = my0 * vs, r1 = std::min({my1 * vs, rows, r0 + bandRows});
    const JDIMENSION c0 = mx0 * hs, c1 = std::min(mx1 * hs, cols);
    auto* mem = frame.mem;
    for (JDIMENSION r = r0; r < r1; ++r) {
      JBLOCKARRAY src = mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&band), from[ci],
                                                r - r0, 1, FALSE);
      JBLOCKARRAY dst =
          mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&frame), to[ci], r, 1, TRUE);
      if (c1 > c0) std::memcpy(dst[0] + c0, src[0] + c0, sizeof(JBLOCK) * (c1 - c0));
    }
  }
}

}  // namespace

base::Result<std::optional<std::string>> editTopRows(
    std::string_view jpeg, int rows, bool fastDct,
    const std::function<PixelRect(RgbaImage&)>& edit) {
  auto dims = jpegSize(jpeg);
  if (!dims) return std::unexpected(dims.error());
  const auto [width, height] = *dims;
  Decoder frame;
  jvirt_barray_ptr* coefs = frame.readCoefficients(jpeg);
  if (!coefs) return base::fail(fmt::format("jpeg decode: {}", frame.guard.message));
  jpeg_decompress_struct& fi = frame.cinfo;
  if (fi.jpeg_color_space != JCS_YCbCr && fi.jpeg_color_space != JCS_GRAYSCALE)
    return base::fail("jpeg decode: neither YCbCr nor greyscale");
  if (!tablesEncode(fi)) return base::fail("jpeg encode: a quantization table holds a zero step");
  const int mcuW = fi.max_h_samp_factor * DCTSIZE, mcuH = fi.max_v_samp_factor * DCTSIZE;

  // The top rows as the whole frame's decoding gives them, to whole MCU rows.
  auto in = JpegRows::open(jpeg);
  if (!in) return std::unexpected(in.error());
  const int decoded = std::min(height, (std::clamp(rows, 0, height) + mcuH - 1) / mcuH * mcuH);
  RgbaImage top{width, decoded,
                Pixels(static_cast<size_t>(width) * static_cast<size_t>(decoded) * 4)};
  std::vector<uint8_t*> rowPtrs(static_cast<size_t>(decoded));
  for (int y = 0; y < decoded; ++y) rowPtrs[static_cast<size_t>(y)] = top.at(0, y);
  if (auto ok = in->read(rowPtrs.data(), decoded); !ok) return std::unexpected(ok.error());

  PixelRect r = edit(top);
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
       std::min(r.bottom, decoded)};
  if (r.left >= r.right || r.top >= r.bottom) return std::optional<std::string>();

  const int y0 = r.top / mcuH * mcuH, y1 = std::min(decoded, (r.bottom + mcuH - 1) / mcuH * mcuH);
  const int x0 = r.left / mcuW, x1 = (r.right + mcuW - 1) / mcuW;
  auto bandJpeg = encodeBand(fi, top, y0, y1, fastDct ? JDCT_IFAST : JDCT_ISLOW);
  if (!bandJpeg) return std::unexpected(bandJpeg.error());
  Decoder band;
  jvirt_barray_ptr* bandCoefs = band.readCoefficients(*bandJpeg);
  if (!bandCoefs) return base::fail(fmt::format("jpeg decode: {}", band.guard.message));

  Encoder out;
  if (!out.like(fi)) return base::fail(fmt::format("jpeg encode: {}", out.guard.message));
  const bool ok = guarded(out.guard, [&] {
    copyBlocks(fi, coefs, band.cinfo, bandCoefs, static_cast<JDIMENSION>(x0),
               static_cast<JDIMENSION>(y0 / mcuH), static_cast<JDIMENSION>(x1),
               static_cast<JDIMENSION>((y1 + mcuH - 1) / mcuH));
    // The file's restart markers stay where they were.
    out.cinfo.restart_interval = fi.restart_interval;
    jpeg_write_coefficients(&out.cinfo, coefs);
    jpeg_finish_compress(&out.cinfo);
  });
  if (!ok) return base::fail(fmt::format("jpeg encode: {}", out.guard.message));
  return std::optional<std::string>(std::move(out.dest.out));
}

}  // namespace vistrel
