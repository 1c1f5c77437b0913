// Helpers for the fuzz targets: splitting one fuzz input into several fields, so a target can
// fuzz a request's body and its headers at once. Header-only; used by fuzz targets alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input cut at every '\n' into at most `max` fields; the last field keeps the rest.
inline std::vector<std::string> fields(const std::uint8_t* data, std::size_t size,
                                       std::size_t max) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> out;
  while (out.size() + 1 < max) {
    auto nl = s.find('\n');
    if (nl == std::string_view::npos) break;
    out.emplace_back(s.substr(0, nl));
    s.remove_prefix(nl + 1);
  }
  out.emplace_back(s);
  out.resize(max);
  return out;
}

}  // namespace fuzz
