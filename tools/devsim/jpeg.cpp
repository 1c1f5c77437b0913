/*
 * Compresses a canvas's RGB pixels in memory with TurboJPEG and copies the result into a string.
 */
#include "devsim/jpeg.h"

#include <turbojpeg.h>

#include <algorithm>

namespace devsim {

void JpegEncoder::Close::operator()(void* h) const { tjDestroy(h); }

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

base::Result<std::string> JpegEncoder::encode(const Canvas& c, int quality) {
  if (!handle_) return base::fail("jpeg: cannot create an encoder");
  // A null buffer makes the library allocate one, which must go back through tjFree on success and
  // failure alike.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // The 0 after the width is the pitch: rows are packed, three bytes per pixel.
  int rc = tjCompress2(handle_.get(), c.data(), c.width(), 0, c.height(), TJPF_RGB, &out, &size,
                       TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
  if (rc != 0) return base::fail(std::string("jpeg encode: ") + tjGetErrorStr2(handle_.get()));
  return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace devsim
