// Whole-string number parsing for options, queries and protocol fields: the text must be a number
// and nothing else, in range for the type, or there is no value; the signed forms also take the
// one leading '+' that option values may be written with. Pure; safe from any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace base {

// A decimal integer with an optional leading '-' (for signed types), no spaces, no '+'.
template <std::integral T>
std::optional<T> parseInt(std::string_view s) {
  T v{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A finite or infinite decimal real as strtod reads it in the C locale ("1.5", "-2", "1e3",
// "inf", "nan"), with nothing before or after it.
std::optional<double> parseReal(std::string_view s);

// A decimal integer as `parseInt` reads it, with one leading '+' allowed as well ("+7");
// "+-7" is not a number.
template <std::integral T>
std::optional<T> parseSignedInt(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  return parseInt<T>(s);
}

// A real as `parseReal` reads it, with one leading '+' allowed as well, as the C conversion takes
// it ("+0.25", "+inf"); "+-1", "++1" and "+ 1" are not numbers.
std::optional<double> parseSignedReal(std::string_view s);

}  // namespace base
