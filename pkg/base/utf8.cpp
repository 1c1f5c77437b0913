#include "base/utf8.h"

namespace base {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The well-formed length at s[i], or 0 with `bad` set to the length of the maximal invalid
// subpart that starts there.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char lower = k == 1 ? lo : 0x80, upper = k == 1 ? hi : 0xBF;
    if (b(i + k) < lower || b(i + k) > upper) {
      bad = k;
      return 0;
    }
  }
  return n;
}

// The lead byte's payload bits, then six from each continuation byte.
char32_t value(std::string_view s, std::size_t i, std::size_t n) {
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = static_cast<unsigned char>(s[i]) & kLeadBits[n];
  for (std::size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

Decoded decodeLoose(std::string_view s, std::size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1, true};
  if (continuation(lead)) return {kReplacementCharacter, 1, false};
  std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  char32_t c = lead & (0x3F >> extra);
  std::size_t k = 1;
  for (; k <= extra && i + k < s.size() && continuation(static_cast<unsigned char>(s[i + k])); ++k)
    c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  if (k <= extra) return {kReplacementCharacter, k, false};
  return {c, k, wellFormedLength(s, i) == k};
}

}  // namespace

std::size_t wellFormedLength(std::string_view s, std::size_t i) {
  std::size_t bad = 0;
  return sequence(s, i, bad);
}

Decoded decodeAt(std::string_view s, std::size_t i, Malformed rule) {
  if (rule == Malformed::loose) return decodeLoose(s, i);
  std::size_t bad = 0, n = sequence(s, i, bad);
  if (n) return {value(s, i, n), n, true};
  return {kReplacementCharacter, rule == Malformed::subpart ? bad : 1, false};
}

std::string validUtf8(std::string_view s, Malformed rule) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decodeAt(s, i, rule);
    if (d.wellFormed)
      out.append(s.substr(i, d.length));
    else
      out.append(kReplacementUtf8);
    i += d.length;
  }
  return out;
}

std::size_t characterStart(std::string_view s, std::size_t pos) {
  while (pos > 0 && pos < s.size() && continuation(static_cast<unsigned char>(s[pos]))) --pos;
  return pos;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char ch : s) appendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

void appendEscapedControl(std::string& out, unsigned code) {
  switch (code) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[(code >> 4) & 0xF]);
      out.push_back(kHex[code & 0xF]);
    }
  }
}

bool layoutControl(char32_t c) {
  return c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void appendEscapedCodePoint(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
}

std::string displayText(std::string_view raw) {
  std::string s = validUtf8(raw, Malformed::subpart), out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Decoded d = decodeAt(s, i, Malformed::subpart);
    const char32_t c = d.value;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
      appendEscapedControl(out, static_cast<unsigned>(c));
    else if (layoutControl(c))
      appendEscapedCodePoint(out, c);
    else
      out.append(s.substr(i, d.length));
    i += d.length;
  }
  return out;
}

}  // namespace base
