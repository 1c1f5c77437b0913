// JPEG encoding of a Canvas with libjpeg-turbo (4:2:0 chroma subsampling). One JpegEncoder owns
// one codec handle; it is used by one thread at a time and may be reused for many frames.
#pragma once

#include <memory>
#include <string>

#include "devsim/canvas.h"
#include "devsim/files.h"

namespace devsim {

class JpegEncoder {
 public:
  JpegEncoder();
  // The encoded image; quality is clamped to 1–100.
  base::Result<std::string> encode(const Canvas& c, int quality);

 private:
  struct Close {
    void operator()(void* h) const;
  };
  std::unique_ptr<void, Close> handle_;
};

}  // namespace devsim
