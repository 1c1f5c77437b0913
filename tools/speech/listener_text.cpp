#include "speech/listener_text.h"

#include <cstdint>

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

std::string validUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = [&](std::size_t k) { return static_cast<uint8_t>(s[i + k]); };
    std::size_t n = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3
                  : (b(0) & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    char32_t c = n == 1 ? b(0) : n == 2 ? b(0) & 0x1F : n == 3 ? b(0) & 0x0F : b(0) & 0x07;
    for (std::size_t k = 1; ok && k < n; ++k) {
      ok = (b(k) & 0xC0) == 0x80;
      c = c << 6 | (b(k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not well-formed either.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) ok = false;
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}
