#include "capture/settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/named_options.h"
#include "base/parse.h"

namespace lenstrap {

std::optional<std::uint32_t> windowIDText(std::string_view s) {
  bool negative = s.starts_with('-');
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
  auto v = base::parseInt<std::uint32_t>(s);
  if (!v || (negative && *v != 0)) return std::nullopt;
  return v;
}

Settings parseSettings(const Args& args) {
  const base::NamedOptions options(args);
  Settings s;
  s.deviceName = options.value("--device", "");
  s.appName = options.value("--app", "");
  s.windowIDArg = options.value("--window-id", "");
  // Rates above 2^31-1 cannot be a 32-bit time scale; they are clamped rather than refused.
  s.fps = std::clamp<std::int64_t>(options.integer<std::int64_t>("--fps").value_or(30), 1,
                                   std::numeric_limits<std::int32_t>::max());
  // A NaN would pass both clamps unchanged, and an infinite scale makes no stream size: both
  // count as text that is not a number.
  auto finite = [](std::optional<double> v) { return v && std::isfinite(*v) ? v : std::nullopt; };
  auto q = options.real("--quality");
  s.quality = q && !std::isnan(*q) ? std::max(0.1, *q / 100) : 0.7;
  s.quality = std::min(1.0, s.quality);
  s.scale = std::max(1.0, finite(options.real("--scale")).value_or(1.0));
  return s;
}

namespace {
Settings& slot() {
  static Settings s;
  return s;
}
}  // namespace

const Settings& settings() { return slot(); }
void setSettings(Settings s) { slot() = std::move(s); }

}  // namespace lenstrap
