#include "jpeg.h"

// jpeglib.h uses FILE and size_t without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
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

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// the guarded call below. Between the two lie only libjpeg's C frames and guarded's own, which
// hold no objects with destructors. Warnings are kept, not printed.
struct Guard {
  jpeg_error_mgr err{};
  std::jmp_buf jump{};
  bool warned = false;
  char message[JMSG_LENGTH_MAX] = {};
};

Guard* guardOf(j_common_ptr c) { return static_cast<Guard*>(c->client_data); }

[[noreturn]] void onError(j_common_ptr c) {
  Guard* g = guardOf(c);
  c->err->format_message(c, g->message);
  std::longjmp(g->jump, 1);
}

void onMessage(j_common_ptr c, int level) {
  Guard* g = guardOf(c);
  if (level >= 0 || g->warned) return;  // trace messages; the first warning is the one told
  g->warned = true;
  c->err->format_message(c, g->message);
}

jpeg_error_mgr* errorsTo(Guard& g, j_common_ptr c) {
  jpeg_std_error(&g.err);
  g.err.error_exit = onError;
  g.err.emit_message = onMessage;
  c->client_data = &g;
  return &g.err;
}

template <class F>
bool guarded(Guard& g, F&& f) {
  if (setjmp(g.jump) != 0) return false;
  f();
  return true;
}

}  // namespace

struct JpegRows::State {
  jpeg_decompress_struct cinfo{};
  Guard guard;
  bool created = false;

  ~State() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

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
  s->cinfo.err = errorsTo(s->guard, reinterpret_cast<j_common_ptr>(&s->cinfo));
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
  if (!ok) return fail(fmt::format("jpeg decode: {}", s->guard.message));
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
  const bool ok = guarded(s_->guard, [&] {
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
  if (!ok) return fail(fmt::format("jpeg decode: {}", s_->guard.message));
  if (stalled) return fail("jpeg decode: no rows decoded");
  return {};
}

Result<void> JpegRows::finish() {
  if (rowsRead() < height()) return fail("jpeg decode: rows left undecoded");
  jpeg_decompress_struct* cinfo = &s_->cinfo;
  if (!guarded(s_->guard, [&] { jpeg_finish_decompress(cinfo); }))
    return fail(fmt::format("jpeg decode: {}", s_->guard.message));
  if (s_->guard.warned) return fail(fmt::format("jpeg decode: {}", s_->guard.message));
  return {};
}

namespace {

// The encoder writes into a string that doubles as it fills. libjpeg hands back the manager,
// the first member, from which the string is found.
struct StringDest {
  jpeg_destination_mgr mgr{};
  std::string out;
};

}  // namespace

struct JpegRowsOut::State {
  jpeg_compress_struct cinfo{};
  Guard guard;
  StringDest dest;
  bool created = false;

  ~State() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

namespace {

StringDest* destOf(j_compress_ptr c) { return reinterpret_cast<StringDest*>(c->dest); }

void startOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  d->out.resize(64 * 1024);
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out.data());
  d->mgr.free_in_buffer = d->out.size();
}

boolean growOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  const size_t used = d->out.size();  // libjpeg asks only when the buffer is full
  d->out.resize(used * 2);
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out.data() + used);
  d->mgr.free_in_buffer = d->out.size() - used;
  return TRUE;
}

void endOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  d->out.resize(d->out.size() - d->mgr.free_in_buffer);
}

// TurboJPEG's encoder reads these from the environment on every call and changes its output
// by them; this one does not.
bool turboEnvironment() {
  for (const char* name : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_PROGRESSIVE"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace

JpegRowsOut::JpegRowsOut(std::unique_ptr<State> s) : s_(std::move(s)) {}
JpegRowsOut::JpegRowsOut(JpegRowsOut&&) noexcept = default;
JpegRowsOut& JpegRowsOut::operator=(JpegRowsOut&&) noexcept = default;
JpegRowsOut::~JpegRowsOut() = default;

Result<JpegRowsOut> JpegRowsOut::open(int width, int height, int quality) {
  if (width <= 0 || height <= 0) return fail("jpeg encode: empty image");
  if (quality < 1 || quality > 100) return fail(fmt::format("jpeg encode: quality {}", quality));
  if (turboEnvironment()) return fail("jpeg encode: TurboJPEG's settings come from the environment");
  auto s = std::make_unique<State>();
  s->cinfo.err = errorsTo(s->guard, reinterpret_cast<j_common_ptr>(&s->cinfo));
  s->dest.mgr.init_destination = startOutput;
  s->dest.mgr.empty_output_buffer = growOutput;
  s->dest.mgr.term_destination = endOutput;
  jpeg_compress_struct* cinfo = &s->cinfo;
  const bool ok = guarded(s->guard, [&] {
    jpeg_create_compress(cinfo);
    s->created = true;
    cinfo->dest = &s->dest.mgr;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->in_color_space = JCS_EXT_RGBA;
    cinfo->input_components = 4;
    // TurboJPEG's choices for RGBA in at 4:2:0: its defaults, the fast integer DCT below
    // quality 96, YCbCr with the luma sampled twice as densely both ways.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(cinfo, TRUE);
  });
  if (!ok) return fail(fmt::format("jpeg encode: {}", s->guard.message));
  return JpegRowsOut(std::move(s));
}

Result<void> JpegRowsOut::write(const uint8_t* const* rows, int n) {
  jpeg_compress_struct* cinfo = &s_->cinfo;
  const bool ok = guarded(s_->guard, [&] {
    int done = 0;
    while (done < n) {
      const JDIMENSION got = jpeg_write_scanlines(
          cinfo, const_cast<JSAMPARRAY>(rows + done), static_cast<JDIMENSION>(n - done));
      if (got == 0) return;  // all rows written already: the extra ones are not taken
      done += static_cast<int>(got);
    }
  });
  if (!ok) return fail(fmt::format("jpeg encode: {}", s_->guard.message));
  return {};
}

Result<std::string> JpegRowsOut::finish() {
  jpeg_compress_struct* cinfo = &s_->cinfo;
  if (cinfo->next_scanline < cinfo->image_height) return fail("jpeg encode: rows left unwritten");
  if (!guarded(s_->guard, [&] { jpeg_finish_compress(cinfo); }))
    return fail(fmt::format("jpeg encode: {}", s_->guard.message));
  return std::move(s_->dest.out);
}
