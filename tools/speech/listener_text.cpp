#include "speech/listener_text.h"

#include <cstdint>

namespace murmelo {
namespace {

bool isBlank(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The length in bytes of a blank starting at `s[i]`, or 0 when none starts there.
std::size_t blankAt(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[i + k]); };
  std::size_t left = s.size() - i;
  if (b(0) < 0x80) return isBlank(b(0)) ? 1 : 0;
  if ((b(0) & 0xE0) == 0xC0 && left >= 2)
    return isBlank(char32_t(b(0) & 0x1F) << 6 | (b(1) & 0x3F)) ? 2 : 0;
  if ((b(0) & 0xF0) == 0xE0 && left >= 3)
    return isBlank(char32_t(b(0) & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F)) ? 3
                                                                                          : 0;
  return 0;
}

// The length of a blank ending just before `s[end]`, or 0.
std::size_t blankBefore(std::string_view s, std::size_t end) {
  for (std::size_t n = 1; n <= 3 && n <= end; ++n)
    if (blankAt(s, end - n) == n) return n;
  return 0;
}

}  // namespace

std::string trimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e)
    if (std::size_t n = blankAt(s, b))
      b += n;
    else
      break;
  while (e > b)
    if (std::size_t n = blankBefore(s, e))
      e -= n;
    else
      break;
  return std::string(s.substr(b, e - b));
}

ControlWord controlWord(std::string_view line) {
  std::string word = trimBlanks(line);
  if (word == "stop") return ControlWord::stop;
  if (word == "abort") return ControlWord::abort;
  return ControlWord::none;
}

}  // namespace murmelo
