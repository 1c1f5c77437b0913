#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "parse.h"

namespace lenstrap {

std::string arg(const Args& args, std::string_view name, std::string_view fallback) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == name) return i + 1 < args.size() ? args[i + 1] : std::string(fallback);
  return std::string(fallback);
}

bool has(const Args& args, std::string_view name) {
  return std::ranges::find(args, name) != args.end();
}

std::optional<std::int64_t> integerText(std::string_view s) {
  // base::parseInt takes no "+", and "+-5" must stay invalid once the "+" is gone.
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  return base::parseInt<std::int64_t>(s);
}

std::optional<double> numberText(std::string_view s) {
  // strtod skips every kind of leading white space, base::parseReal only spaces and tabs.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '+' || s.front() == '-' ||
        std::isspace(static_cast<unsigned char>(s.front())))
      return std::nullopt;
  }
  return base::parseReal(s);
}

std::optional<std::uint32_t> windowIDText(std::string_view s) {
  bool negative = s.starts_with('-');
  if (negative || s.starts_with('+')) s.remove_prefix(1);
  if (s.starts_with('+') || s.starts_with('-')) return std::nullopt;
  auto v = base::parseInt<std::uint32_t>(s);
  if (!v || (negative && *v != 0)) return std::nullopt;
  return v;
}

Settings parseSettings(const Args& args) {
  Settings s;
  s.deviceName = arg(args, "--device", "");
  s.appName = arg(args, "--app", "");
  s.windowIDArg = arg(args, "--window-id", "");
  // Rates above 2^31-1 cannot be a 32-bit time scale; they are clamped rather than refused.
  s.fps = std::clamp<std::int64_t>(integerText(arg(args, "--fps", "30")).value_or(30), 1,
                                   std::numeric_limits<std::int32_t>::max());
  // A NaN would pass both clamps unchanged, and an infinite scale makes no stream size: both
  // count as text that is not a number.
  auto finite = [](std::optional<double> v) {
    return v && std::isfinite(*v) ? v : std::nullopt;
  };
  auto q = numberText(arg(args, "--quality", "70"));
  s.quality = q && !std::isnan(*q) ? std::max(0.1, *q / 100) : 0.7;
  s.quality = std::min(1.0, s.quality);
  s.scale = std::max(1.0, finite(numberText(arg(args, "--scale", "1"))).value_or(1.0));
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
