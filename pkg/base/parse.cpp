#include "base/parse.h"

#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

namespace base {

std::optional<double> parseReal(std::string_view s) {
  // strtod skips leading white space and takes a '+'; a whole-string number has neither.
  if (s.empty() || s.front() == '+' || std::string_view(" \t\n\v\f\r").find(s.front()) != std::string_view::npos)
    return std::nullopt;
  std::string text(s);
  // strtod follows LC_NUMERIC; a program that set a locale for its own output must still read
  // "0.5" as a half.
  locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return std::nullopt;
  locale_t old = ::uselocale(c);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  ::uselocale(old);
  ::freelocale(c);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

std::optional<double> parseSignedReal(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  return parseReal(s);  // which refuses a second '+' and white space
}

}  // namespace base
