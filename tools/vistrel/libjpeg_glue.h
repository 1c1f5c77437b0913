// What every user of libjpeg's own API in vistrel shares: errors turned into values (a fatal
// error jumps back to the guarded call, warnings are kept), an in-memory destination that grows
// as it fills, and the test for TurboJPEG's environment settings. Internal to the codecs.
#pragma once

// jpeglib.h uses FILE and size_t without including their headers.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <string>

namespace vistrel::libjpeg {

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

// The encoder writes into a string that doubles as it fills. libjpeg hands back the manager,
// the first member, from which the string is found.
struct StringDest {
  jpeg_destination_mgr mgr{};
  std::string out;

  StringDest();
};

// TurboJPEG's encoder reads TJ_OPTIMIZE and the like from the environment on every call and
// changes its output by them; libjpeg's own API does not.
bool turboEnvironment();

}  // namespace vistrel::libjpeg
