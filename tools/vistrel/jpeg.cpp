#include "jpeg.h"

#include <turbojpeg.h>

#include <fmt/format.h>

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

Result<RgbaImage> decodeJpeg(std::string_view jpeg) {
  tjhandle h = decompressor();
  if (!h) return fail(fmt::format("jpeg decoder: {}", tjGetErrorStr2(nullptr)));
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  const auto size = static_cast<unsigned long>(jpeg.size());
  int width = 0, height = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(h, src, size, &width, &height, &subsamp, &colorspace) != 0)
    return fail(fmt::format("jpeg header: {}", reason(h)));
  if (width <= 0 || height <= 0) return fail("jpeg header: empty image");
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
