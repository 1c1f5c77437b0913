#include "vistrel/frames/jpeg_planes.h"

#include <fmt/format.h>

#include <utility>

#include "base/libjpeg_glue.h"
#include "vistrel/frames/jpeg.h"

namespace vistrel {

using base::libjpeg::guarded;

namespace {

// Luma sampled twice as densely as each chroma plane both ways: the layout PlaneRows holds.
bool is420(const jpeg_decompress_struct& c) {
  if (c.jpeg_color_space != JCS_YCbCr || c.num_components != 3) return false;
  const jpeg_component_info* ci = c.comp_info;
  return ci[0].h_samp_factor == 2 && ci[0].v_samp_factor == 2 && ci[1].h_samp_factor == 1 &&
         ci[1].v_samp_factor == 1 && ci[2].h_samp_factor == 1 && ci[2].v_samp_factor == 1;
}

// The three planes' row pointers as libjpeg's raw interface takes them.
struct RawRows {
  JSAMPARRAY planes[3];

  explicit RawRows(const PlaneRows& r)
      : planes{const_cast<JSAMPARRAY>(r.y), const_cast<JSAMPARRAY>(r.cb),
               const_cast<JSAMPARRAY>(r.cr)} {}
};

}  // namespace

struct JpegPlanes::State : base::libjpeg::Decompressor {};

JpegPlanes::JpegPlanes(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegPlanes::JpegPlanes(JpegPlanes&&) noexcept = default;
JpegPlanes& JpegPlanes::operator=(JpegPlanes&&) noexcept = default;
JpegPlanes::~JpegPlanes() = default;

base::Result<JpegPlanes> JpegPlanes::open(std::string_view jpeg) {
  // The same header check as decodeJpeg's, so that both refuse the same files.
  auto dims = jpegSize(jpeg);
  if (!dims) return std::unexpected(dims.error());
  auto s = std::make_unique<State>();
  jpeg_decompress_struct* cinfo = &s->cinfo;
  bool planar = false;
  const bool ok = guarded(s->guard, [&] {
    jpeg_create_decompress(cinfo);
    s->created = true;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(cinfo, TRUE);
    planar = is420(*cinfo) && !cinfo->progressive_mode;
    if (!planar) return;
    cinfo->raw_data_out = TRUE;  // the inverse DCT stays TurboJPEG's default, the accurate one
    jpeg_start_decompress(cinfo);
  });
  if (!ok) return base::fail(fmt::format("jpeg decode: {}", s->guard.message));
  if (!planar) return base::fail("jpeg decode: not baseline 4:2:0 YCbCr");
  if (static_cast<int>(cinfo->output_width) != dims->first ||
      static_cast<int>(cinfo->output_height) != dims->second)
    return base::fail("jpeg decode: unexpected output size");
  return JpegPlanes(std::move(s));
}

int JpegPlanes::width() const { return static_cast<int>(s_->cinfo.image_width); }
int JpegPlanes::height() const { return static_cast<int>(s_->cinfo.image_height); }
int JpegPlanes::mcuRowsRead() const {
  return static_cast<int>(s_->cinfo.output_scanline) / mcuLumaRows;
}

base::Result<void> JpegPlanes::read(const PlaneRows& rows) {
  jpeg_decompress_struct* cinfo = &s_->cinfo;
  if (cinfo->output_scanline >= cinfo->output_height)
    return base::fail("jpeg decode: no rows left");
  RawRows raw(rows);
  JDIMENSION got = 0;
  const bool ok =
      guarded(s_->guard, [&] { got = jpeg_read_raw_data(cinfo, raw.planes, mcuLumaRows); });
  if (!ok) return base::fail(fmt::format("jpeg decode: {}", s_->guard.message));
  if (got == 0) return base::fail("jpeg decode: no rows decoded");  // only a suspending source
  return {};
}

base::Result<void> JpegPlanes::finish() { return base::libjpeg::finishDecompress(*s_); }

struct JpegPlanesOut::State : base::libjpeg::Compressor {};

JpegPlanesOut::JpegPlanesOut(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegPlanesOut::JpegPlanesOut(JpegPlanesOut&&) noexcept = default;
JpegPlanesOut& JpegPlanesOut::operator=(JpegPlanesOut&&) noexcept = default;
JpegPlanesOut::~JpegPlanesOut() = default;

base::Result<JpegPlanesOut> JpegPlanesOut::open(int width, int height, int quality) {
  auto s = std::make_unique<State>();
  // JpegRowsOut's settings (TurboJPEG's for 4:2:0), the planes taken as they come.
  auto ok = base::libjpeg::startTurbo420(*s, width, height, quality, JCS_YCbCr, 3, true);
  if (!ok) return std::unexpected(ok.error());
  return JpegPlanesOut(std::move(s));
}

base::Result<void> JpegPlanesOut::write(const PlaneRows& rows) {
  jpeg_compress_struct* cinfo = &s_->cinfo;
  if (cinfo->next_scanline >= cinfo->image_height)
    return base::fail("jpeg encode: all rows written");
  RawRows raw(rows);
  if (!guarded(s_->guard, [&] { jpeg_write_raw_data(cinfo, raw.planes, mcuLumaRows); }))
    return base::fail(fmt::format("jpeg encode: {}", s_->guard.message));
  return {};
}

base::Result<std::string> JpegPlanesOut::finish() { return base::libjpeg::finishCompress(*s_); }

}  // namespace vistrel
