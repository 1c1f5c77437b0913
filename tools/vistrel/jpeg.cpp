#include "jpeg.h"

// jpeglib.h uses FILE and size_t without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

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
tjhandle decompressor() {
  thread_local Handle h;
  if (!h) h.reset(tjInitDecompress());
  return h.get();
}

tjhandle compressor() {
  thread_local Handle h;
  if (!h) h.reset(tjInitCompress());
  return h.get();
}

std::string reason(tjhandle h) { return tjGetErrorStr2(h); }

}  // namespace

Result<std::pair<int, int>> jpegSize(std::string_view jpeg) {
  tjhandle h = decompressor();
  if (!h) return fail(fmt::format("jpeg decoder: {}", tjGetErrorStr2(nullptr)));
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, src, size, &width, &height, &subsamp, &colorspace) != 0)
    return fail(fmt::format("jpeg header: {}", reason(h)));
  if (width <= 0 || height <= 0) return fail("jpeg header: empty image");
  return std::pair{width, height};
}

Result<RgbaImage> decodeJpeg(std::string_view jpeg) {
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
    return fail(fmt::format("jpeg decode: {}", reason(h)));
  return img;
}

Result<std::string> encodeJpeg(const RgbaImage& img, int quality) {
  if (img.width <= 0 || img.height <= 0) return fail("jpeg encode: empty image");
  if (quality < 1 || quality > 100) return fail(fmt::format("jpeg encode: quality {}", quality));
  if (img.pix.size() != static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4)
    return fail("jpeg encode: pixel buffer does not match the size");
  tjhandle h = compressor();
  if (!h) return fail(fmt::format("jpeg encoder: {}", tjGetErrorStr2(nullptr)));
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  int rc = tjCompress2(h, img.pix.data(), img.width, img.width * 4, img.height, TJPF_RGBA, &out,
                       &outSize, TJSAMP_420, quality, 0);
  Buffer owned(out);  // TurboJPEG may have allocated even when it fails
  if (rc != 0) return fail(fmt::format("jpeg encode: {}", reason(h)));
  return std::string(reinterpret_cast<const char*>(owned.get()), outSize);
}

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// the guarded call below. Between the two lie only libjpeg's C frames and guarded's own, which
// hold no objects with destructors. Warnings are kept, not printed.
struct JpegRows::State {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool warned = false;
  char message[JMSG_LENGTH_MAX] = {};
  bool created = false;

  ~State() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

namespace {

JpegRows::State* stateOf(j_common_ptr c) {
  return reinterpret_cast<JpegRows::State*>(c->client_data);
}

[[noreturn]] void onError(j_common_ptr c) {
  JpegRows::State* s = stateOf(c);
  c->err->format_message(c, s->message);
  std::longjmp(s->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
  JpegRows::State* s = stateOf(c);
  if (level >= 0 || s->warned) return;  // trace messages; the first warning is the one told
  s->warned = true;
  c->err->format_message(c, s->message);
}

template <class F>
bool guarded(JpegRows::State& s, F&& f) {
  if (setjmp(s.jump) != 0) return false;
  f();
  return true;
}

}  // namespace

JpegRows::JpegRows(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegRows::JpegRows(JpegRows&&) noexcept = default;
JpegRows& JpegRows::operator=(JpegRows&&) noexcept = default;
JpegRows::~JpegRows() = default;

Result<JpegRows> JpegRows::open(std::string_view jpeg) {
  // The same header check as decodeJpeg's, so that both refuse the same files.
  auto dims = jpegSize(jpeg);
  if (!dims) return std::unexpected(dims.error());
  const auto [width, height] = *dims;
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());

  auto s = std::make_unique<State>();
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = onError;
  s->err.emit_message = onMessage;
  s->cinfo.client_data = s.get();
  jpeg_decompress_struct* cinfo = &s->cinfo;
  const bool ok = guarded(*s, [&] {
    jpeg_create_decompress(cinfo);
    s->created = true;
    jpeg_mem_src(cinfo, src, size);
    jpeg_read_header(cinfo, TRUE);
    // TurboJPEG's RGBA output with its defaults: accurate integer DCT, smooth upsampling.
    cinfo->out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(cinfo);
  });
  if (!ok) return fail(fmt::format("jpeg decode: {}", s->message));
  if (static_cast<int>(cinfo->output_width) != width ||
      static_cast<int>(cinfo->output_height) != height || cinfo->output_components != 4)
    return fail("jpeg decode: unexpected output size");
  return JpegRows(std::move(s));
}

int JpegRows::width() const { return static_cast<int>(s_->cinfo.output_width); }
int JpegRows::height() const { return static_cast<int>(s_->cinfo.output_height); }
int JpegRows::rowsRead() const { return static_cast<int>(s_->cinfo.output_scanline); }

Result<void> JpegRows::read(uint8_t* const* rows, int n) {
  jpeg_decompress_struct* cinfo = &s_->cinfo;
  n = std::min(n, height() - rowsRead());
  int done = 0;
  bool stalled = false;
  const bool ok = guarded(*s_, [&] {
    while (done < n) {
      const JDIMENSION got = jpeg_read_scanlines(
          cinfo, const_cast<JSAMPARRAY>(rows + done), static_cast<JDIMENSION>(n - done));
      if (got == 0) {  // only a suspending source stops short; memory never does
        stalled = true;
        return;
      }
      done += static_cast<int>(got);
    }
  });
  if (!ok) return fail(fmt::format("jpeg decode: {}", s_->message));
  if (stalled) return fail("jpeg decode: no rows decoded");
  return {};
}

Result<void> JpegRows::finish() {
  if (rowsRead() < height()) return fail("jpeg decode: rows left undecoded");
  jpeg_decompress_struct* cinfo = &s_->cinfo;
  if (!guarded(*s_, [&] { jpeg_finish_decompress(cinfo); }))
    return fail(fmt::format("jpeg decode: {}", s_->message));
  if (s_->warned) return fail(fmt::format("jpeg decode: {}", s_->message));
  return {};
}
