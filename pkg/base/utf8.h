// UTF-8 text as every program reads and writes it: finding its characters, repairing what is not
// UTF-8 with U+FFFD, counting UTF-16 code units, and showing text safely on one line. The rule
// for bytes that are not UTF-8 is named by each caller (`Malformed`), because the programs'
// outputs depend on how many U+FFFD a bad sequence becomes. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// How bytes that are not well-formed UTF-8 (stray continuation bytes, sequences cut short,
// overlong forms, surrogates, values past U+10FFFF) are read.
enum class Malformed {
  // Each maximal invalid subpart is one U+FFFD, as the Unicode standard recommends:
  // "\xE2\x80" is one, "\xC0\xAF" two.
  subpart,
  // Each byte that begins no well-formed sequence is one U+FFFD: "\xE2\x80" is two.
  byte,
  // A lead byte with the continuation bytes its high bits announce is one character, whatever
  // value they spell (an overlong "\xC0\xAF" reads as "/"); a stray continuation byte, or a lead
  // byte with fewer continuation bytes than it announces, is one U+FFFD.
  loose,
};

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One character read from UTF-8 text.
struct Decoded {
  char32_t value;      // U+FFFD for bytes that are not a character under the rule
  std::size_t length;  // bytes taken, at least 1
  bool wellFormed;     // whether those bytes are one well-formed UTF-8 sequence
};

// The length of the well-formed UTF-8 sequence that starts at s[i], or 0 when none does.
std::size_t wellFormedLength(std::string_view s, std::size_t i);

// The character that starts at s[i] (i < s.size()).
Decoded decodeAt(std::string_view s, std::size_t i, Malformed rule);

// `s` with its well-formed sequences kept and every other character (under `rule`) replaced by
// U+FFFD: always well-formed UTF-8.
std::string validUtf8(std::string_view s, Malformed rule);

// The largest index not above `pos` where a character starts: `pos` backed off the
// continuation bytes (10xxxxxx) it falls on, so that a cut there splits no character. `pos` may
// equal s.size().
std::size_t characterStart(std::string_view s, std::size_t pos);

// `c` appended to `out` in UTF-8.
void appendUtf8(std::string& out, char32_t c);

// ISO 8859-1 text in UTF-8.
std::string latin1ToUtf8(std::string_view s);

// The number of UTF-16 code units of the code point: 2 outside the Basic Multilingual Plane.
inline std::size_t utf16Units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// The control character `code` (below U+0100) appended as JSON escapes it: "\n", "\r", "\t",
// "\b", "\f", else "\u001b".
void appendEscapedControl(std::string& out, unsigned code);

// Characters that steer the layout of the text around them without showing themselves: the line
// and paragraph separators U+2028 and U+2029 (a line break to JavaScript and some terminals and
// editors) and the bidirectional embeddings, overrides and isolates U+202A to U+202E and U+2066
// to U+2069 (which can show a line's words in another order than they are stored).
bool layoutControl(char32_t c);

// `c`, a code point below U+10000, appended as a JSON escape: "\u2028".
void appendEscapedCodePoint(std::string& out, char32_t c);

// `s` as a diagnostic may show it: valid UTF-8 (as validUtf8 with Malformed::subpart) on one
// line, every control character (C0, DEL, C1) escaped as JSON writes it ("\n", "\u001b",
// "\u009b") and every layout control as "\u2028", so that a title or an argument can neither
// start a line of its own, nor steer the terminal, nor reorder the line it is shown in.
std::string displayText(std::string_view s);

}  // namespace base
