#include "speech/listener_text.h"

#include "base/utf8.h"

namespace murmelo {

bool isBlank(char32_t c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// The length in bytes of a blank starting at `s[i]`, or 0 when none starts there. A byte that
// begins no well-formed sequence reads as U+FFFD, murmelo's rule, and so is never a blank.
std::size_t blankAt(std::string_view s, std::size_t i) {
  base::Decoded c = base::decodeAt(s, i, base::Malformed::byte);
  return c.wellFormed && isBlank(c.value) ? c.length : 0;
}

// The length of a blank ending just before `s[end]`, or 0. A character ending there starts at the
// last byte before `end` that is not a continuation byte.
std::size_t blankBefore(std::string_view s, std::size_t end) {
  std::size_t start = base::characterStart(s, end - 1);
  return blankAt(s, start) == end - start ? end - start : 0;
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
