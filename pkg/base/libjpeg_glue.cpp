#include "base/libjpeg_glue.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace base::libjpeg {

namespace {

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

StringDest* destOf(j_compress_ptr c) { return reinterpret_cast<StringDest*>(c->dest); }

void startOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  d->out.resize(std::max<size_t>(d->out.capacity(), 64 * 1024));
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

}  // namespace

jpeg_error_mgr* errorsTo(Guard& g, j_common_ptr c) {
  jpeg_std_error(&g.err);
  g.err.error_exit = onError;
  g.err.emit_message = onMessage;
  c->client_data = &g;
  return &g.err;
}

StringDest::StringDest() {
  mgr.init_destination = startOutput;
  mgr.empty_output_buffer = growOutput;
  mgr.term_destination = endOutput;
}

Compressor::Compressor() { cinfo.err = errorsTo(guard, reinterpret_cast<j_common_ptr>(&cinfo)); }
Compressor::~Compressor() {
  if (created) jpeg_destroy_compress(&cinfo);
}

Decompressor::Decompressor() {
  cinfo.err = errorsTo(guard, reinterpret_cast<j_common_ptr>(&cinfo));
}
Decompressor::~Decompressor() {
  if (created) jpeg_destroy_decompress(&cinfo);
}

Result<void> startTurbo420(Compressor& c, int width, int height, int quality, J_COLOR_SPACE in,
                           int components, bool raw) {
  if (width <= 0 || height <= 0) return fail("jpeg encode: empty image");
  if (quality < 1 || quality > 100) return fail(fmt::format("jpeg encode: quality {}", quality));
  if (turboEnvironment())
    return fail("jpeg encode: TurboJPEG's settings come from the environment");
  jpeg_compress_struct* cinfo = &c.cinfo;
  const bool ok = guarded(c.guard, [&] {
    jpeg_create_compress(cinfo);
    c.created = true;
    cinfo->dest = &c.dest.mgr;
    cinfo->image_width = static_cast<JDIMENSION>(width);
    cinfo->image_height = static_cast<JDIMENSION>(height);
    cinfo->in_color_space = in;
    cinfo->input_components = components;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->dct_method = quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(cinfo, JCS_YCbCr);
    cinfo->comp_info[0].h_samp_factor = 2;
    cinfo->comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i)
      cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
    cinfo->raw_data_in = raw ? TRUE : FALSE;
    jpeg_start_compress(cinfo, TRUE);
  });
  if (!ok) return fail(fmt::format("jpeg encode: {}", c.guard.message));
  return {};
}

Result<std::string> finishCompress(Compressor& c) {
  jpeg_compress_struct* cinfo = &c.cinfo;
  if (cinfo->next_scanline < cinfo->image_height) return fail("jpeg encode: rows left unwritten");
  if (!guarded(c.guard, [&] { jpeg_finish_compress(cinfo); }))
    return fail(fmt::format("jpeg encode: {}", c.guard.message));
  return std::move(c.dest.out);
}

Result<void> finishDecompress(Decompressor& d) {
  jpeg_decompress_struct* cinfo = &d.cinfo;
  if (cinfo->output_scanline < cinfo->output_height)
    return fail("jpeg decode: rows left undecoded");
  if (!guarded(d.guard, [&] { jpeg_finish_decompress(cinfo); }))
    return fail(fmt::format("jpeg decode: {}", d.guard.message));
  if (d.guard.warned) return fail(fmt::format("jpeg decode: {}", d.guard.message));
  return {};
}

bool turboEnvironment() {
  for (const char* name : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_PROGRESSIVE"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace base::libjpeg
