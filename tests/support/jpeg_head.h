// The head of a JPEG, read and rewritten, for the codec tests. Test code only.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel {

// A JPEG up to its start of scan: its size, sampling, quantization and Huffman tables, all that
// its quality and the encoder's settings decide.
inline std::string headerOf(const std::string& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<uint8_t>(jpeg[at + 1]);
    at += 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
               static_cast<uint8_t>(jpeg[at + 3]));
    if (marker == 0xDA) break;
  }
  return jpeg.substr(0, at);
}

// `jpeg` with the size in its frame header (SOF0) replaced by width × height (each below 65536):
// a header that claims what its data does not hold.
inline std::string withClaimedSize(std::string jpeg, int width, int height) {
  for (size_t at = 2; at + 9 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF;) {
    if (static_cast<uint8_t>(jpeg[at + 1]) == 0xC0) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height & 0xFF);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width & 0xFF);
      break;
    }
    at += 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
               static_cast<uint8_t>(jpeg[at + 3]));
  }
  return jpeg;
}

}  // namespace vistrel
