// JPEGs made by TurboJPEG with a chosen sampling and flags, for the codec tests. Test code only.
#pragma once

#include <turbojpeg.h>

#include <string>

#include "vistrel/frames/image.h"

namespace vistrel {

// `img` encoded by TurboJPEG with the given sampling and flags (progressive, and so on); empty
// when TurboJPEG refuses.
inline std::string tjEncode(const RgbaImage& img, int samp, int flags, int quality = 85) {
  tjhandle h = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(h, img.pix.data(), img.width, img.width * 4, img.height, TJPF_RGBA,
                             &buf, &size, samp, quality, flags);
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
  tjFree(buf);
  tjDestroy(h);
  return jpeg;
}

}  // namespace vistrel
