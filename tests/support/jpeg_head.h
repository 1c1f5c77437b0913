// The head of a JPEG, for the codec tests. Test code only.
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
    at += 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 | static_cast<uint8_t>(jpeg[at + 3]));
    if (marker == 0xDA) break;
  }
  return jpeg.substr(0, at);
}

}  // namespace vistrel
