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

std::string usage() {
  return "usage: lenstrap [--device name | --app name | --window-id id] [--fps n]\n"
         "                [--quality percent] [--scale s]\n"
         "       lenstrap --list\n"
         "       lenstrap --version | --help\n"
         "Captures one window and writes its frames to standard output, each as a 4-byte\n"
         "big-endian length and one JPEG.\n"
         "  --device name      part of the title of the Simulator window to capture\n"
         "  --app name         name or bundle id (X11: WM_CLASS class) of the application whose\n"
         "                     front-most window to capture; waits up to about 10 s for it\n"
         "  --window-id id     the number of the window to capture; wins over --app and --device\n"
         "  --fps n            frames per second (default 30)\n"
         "  --quality percent  JPEG quality, 10 to 100 (default 70)\n"
         "  --scale s          output pixels per point, at least 1 (default 1)\n"
         "  --list             print the ordinary on-screen windows as JSON, and exit\n"
         "  --version          print the program's name and version, and exit\n"
         "  --help             print this text, and exit\n";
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
