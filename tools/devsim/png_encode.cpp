#include "devsim/png_encode.h"

#include <png.h>

namespace devsim {

base::Result<std::string> encodePng(const Canvas& c) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(c.width());
  image.height = static_cast<png_uint_32>(c.height());
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call only measures; the second writes into a buffer of that size.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, c.data(), 0, nullptr))
    return base::fail(std::string("png encode: ") + image.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, c.data(), 0, nullptr))
    return base::fail(std::string("png encode: ") + image.message);
  out.resize(size);
  return out;
}

}  // namespace devsim
