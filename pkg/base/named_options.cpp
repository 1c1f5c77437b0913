#include "base/named_options.h"

#include <algorithm>

namespace base {

std::optional<std::string> NamedOptions::value(std::string_view name) const {
  auto it = std::ranges::find(args_, name);
  if (it == args_.end() || it + 1 == args_.end()) return std::nullopt;
  return *(it + 1);
}

std::string NamedOptions::value(std::string_view name, std::string_view fallback) const {
  return value(name).value_or(std::string(fallback));
}

bool NamedOptions::has(std::string_view name) const {
  return std::ranges::find(args_, name) != args_.end();
}

std::optional<double> NamedOptions::real(std::string_view name) const {
  auto v = value(name);
  return v ? parseSignedReal(*v) : std::nullopt;
}

}  // namespace base
