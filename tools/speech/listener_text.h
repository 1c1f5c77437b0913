// Text rules of a listening session: trimming of blanks (ASCII white space and every Unicode
// space separator and line break) and the host's control words on standard input. Pure; safe
// from any thread.
#pragma once

#include <string>
#include <string_view>

namespace murmelo {

// Whether `c` is a blank or a line break: ASCII white space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool isBlank(char32_t c);

// `s` (UTF-8) without leading and trailing blanks and line breaks (isBlank).
std::string trimBlanks(std::string_view s);

enum class ControlWord { none, stop, abort };

// The control word of one line of standard input (its line end included or not): "stop" and
// "abort" exactly, case-sensitive, once blanks around them are trimmed.
ControlWord controlWord(std::string_view line);

}  // namespace murmelo
