// lenstrap's command line: the settings its options give (looked up with base::NamedOptions),
// the window number's form, and the process-wide settings that main() reads once at start-up,
// before anything asynchronous starts; afterwards they are only read, from any thread, without a
// lock.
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

// The window number of "--window-id": an optional sign, digits, 0..4294967295 ("-0" is 0).
std::optional<std::uint32_t> windowIDText(std::string_view s);

// An option that is absent, or whose value is not a number of its kind (base::parseSignedInt,
// base::parseSignedReal), keeps its default: lenstrap refuses no command line.
Settings parseSettings(const Args& args);

// The text "--help" prints: the forms of the command line and every option with its meaning.
std::string usage();

// The process-wide settings: written once by main(), read anywhere after.
const Settings& settings();
void setSettings(Settings s);

}  // namespace lenstrap
