/*
 * Ties libjpeg's C callbacks to a Guard for errors and a StringDest for output. errorsTo stores
 * the guard in client_data, where the callbacks find it again; the destination starts at 64 KiB,
 * doubles when full and is trimmed at the end.
 */
#include "vistrel/libjpeg_glue.h"

#include <cstdlib>

namespace vistrel::libjpeg {

namespace {

Guard* guardOf(j_common_ptr c) { return static_cast<Guard*>(c->client_data); }

[[noreturn]] void onError(j_common_ptr c) {
  Guard* g = guardOf(c);
  c->err->format_message(c, g->message);
  // Needs a guarded call in progress on this guard, since that is what fills the jump buffer.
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
  d->out.resize(64 * 1024);
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out.data());
  d->mgr.free_in_buffer = d->out.size();
}

boolean growOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  const size_t used = d->out.size();  // libjpeg asks only when the buffer is full
  d->out.resize(used * 2);
  // The resize may have moved the string, so the write position is worked out anew.
  d->mgr.next_output_byte = reinterpret_cast<JOCTET*>(d->out.data() + used);
  d->mgr.free_in_buffer = d->out.size() - used;
  return TRUE;
}

void endOutput(j_compress_ptr c) {
  StringDest* d = destOf(c);
  // Drops the unused tail: 65536 bytes with 60000 free leave 5536.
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

bool turboEnvironment() {
  // A variable that is set but empty counts as unset.
  for (const char* name : {"TJ_OPTIMIZE", "TJ_ARITHMETIC", "TJ_RESTART", "TJ_PROGRESSIVE"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

}  // namespace vistrel::libjpeg
