#include "vistrel/agent/frame_image.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/scale.h"

namespace vistrel {

namespace {

// The quality of a scaled image: what the capture helper sends at, sharp enough to read text.
constexpr int kQuality = 85;

}  // namespace

base::Result<ScreenImage> screenImage(std::string_view frame, int maxSide) {
  auto size = jpegSize(frame);
  if (!size) return std::unexpected(size.error());
  const auto [w, h] = *size;
  if (maxSide <= 0 || std::max(w, h) <= maxSide) return ScreenImage{std::string(frame), w, h};
  auto image = decodeJpeg(frame);
  if (!image) return std::unexpected(image.error());
  const double ratio = static_cast<double>(maxSide) / std::max(w, h);
  const int outW = std::max(1, static_cast<int>(std::lround(w * ratio)));
  const int outH = std::max(1, static_cast<int>(std::lround(h * ratio)));
  auto jpeg = encodeJpeg(scaleBilinear(*image, outW, outH), kQuality);
  if (!jpeg) return std::unexpected(jpeg.error());
  return ScreenImage{std::move(*jpeg), outW, outH};
}

std::string base64(std::string_view bytes) {
  // EVP_EncodeBlock writes the whole encoding and a terminating NUL, and returns its length.
  std::string buffer(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(buffer.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

}  // namespace vistrel
