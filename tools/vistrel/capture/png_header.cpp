#include "vistrel/capture/png_header.h"

#include <array>

namespace vistrel {
namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};

// The CRC of PNG's chunks (ISO 3309, polynomial 0xEDB88320, as zlib's crc32).
constexpr std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::uint32_t crc(std::string_view bytes) {
  static constexpr auto kTable = crcTable();
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : bytes) c = kTable[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::uint32_t bigEndian(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::string_view png) {
  // Signature (8), then the chunk: length (4), "IHDR" (4), 13 bytes of data, CRC (4).
  constexpr std::size_t kHeader = 8 + 4 + 4 + 13 + 4;
  if (png.size() < kHeader || !png.starts_with(kSignature)) return std::nullopt;
  if (bigEndian(png, 8) != 13 || png.substr(12, 4) != "IHDR") return std::nullopt;
  if (crc(png.substr(12, 4 + 13)) != bigEndian(png, 29)) return std::nullopt;
  const std::uint32_t w = bigEndian(png, 16), h = bigEndian(png, 20);
  if (w == 0 || h == 0) return std::nullopt;
  return std::pair{w, h};
}

}  // namespace vistrel
