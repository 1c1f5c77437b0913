// lenstrap's command line: the option lookup (`arg`, `has`), the number conversions, and the
// process-wide settings that main() reads once at start-up, before anything asynchronous
// starts; afterwards they are only read, from any thread, without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lenstrap {

using Args = std::vector<std::string>;  // every argument, the program path first

struct Settings {
  std::string deviceName;   // --device
  std::string appName;      // --app
  std::string windowIDArg;  // --window-id, converted only during selection
  std::int64_t fps = 30;    // 1 .. 2147483647 (the capture interval's time scale is 32-bit)
  double quality = 0.7;     // 0.1 .. 1.0
  double scale = 1.0;       // at least 1, finite
};

// The argument after the first one equal to `name`, even when it starts with "--"; `fallback`
// when `name` is absent or is the last argument.
std::string arg(const Args& args, std::string_view name, std::string_view fallback);
// Whether some argument equals `name` exactly.
bool has(const Args& args, std::string_view name);

// An optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<std::int64_t> integerText(std::string_view s);
// One C-locale floating-point number making up the whole text, without leading white space.
std::optional<double> numberText(std::string_view s);
// The window number of "--window-id": an optional sign, digits, 0..4294967295 ("-0" is 0).
std::optional<std::uint32_t> windowIDText(std::string_view s);

Settings parseSettings(const Args& args);

// The process-wide settings: written once by main(), read anywhere after.
const Settings& settings();
void setSettings(Settings s);

}  // namespace lenstrap
