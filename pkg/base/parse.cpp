#include "base/parse.h"

#include <string>

#include "base/strtod_c.h"

namespace base {

std::optional<double> parseReal(std::string_view s) {
  // strtod skips leading white space and takes a '+'; a whole-string number has neither.
  constexpr std::string_view ws = " \t\n\v\f\r";
  if (s.empty() || s.front() == '+' || ws.find(s.front()) != std::string_view::npos)
    return std::nullopt;
  // strtod follows LC_NUMERIC; a program that set a locale for its own output must still read
  // "0.5" as a half.
  std::string text(s);
  auto read = strtodInC(text);
  if (!read || read->length != text.size()) return std::nullopt;
  return read->value;
}

std::optional<double> parseSignedReal(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  return parseReal(s);  // which refuses a second '+' and white space
}

}  // namespace base
