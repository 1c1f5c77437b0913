#include "settings.h"

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

Settings theSettings;

enum class Kind { Text, Int, Real };

struct OptionDef {
  const char* name;
  Kind kind;
  const char* help;
  std::function<void(Options&, const std::string&)> store;
  std::function<std::string(const Options&)> show;
};

bool parseInt(const std::string& s, int& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

bool parseReal(const std::string& s, double& out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string quoted(const std::string& s) { return fmt::format("\"{}\"", s); }

const std::vector<OptionDef>& optionDefs() {
  static const std::vector<OptionDef> defs = {
      {"drag-damp", Kind::Real,
       "live-drag momentum damping: scales each swipe segment's playback duration (>1 = less "
       "over-scroll/fling, <1 = snappier but more momentum)",
       nullptr, [](const Options& o) { return fmt::format("{}", o.dragDamp); }},
      {"fps", Kind::Int,
       "target frame rate for the 'high' preset (achieved across the worker pool)", nullptr,
       [](const Options& o) { return fmt::format("{}", o.fps); }},
      {"idb", Kind::Text, "path to the idb binary",
       [](Options& o, const std::string& v) { o.idb = v; },
       [](const Options& o) { return quoted(o.idb); }},
      {"listen", Kind::Text, "listen address",
       [](Options& o, const std::string& v) { o.listen = v; },
       [](const Options& o) { return quoted(o.listen); }},
      {"preset", Kind::Text, "initial quality preset: high|balanced|saver",
       [](Options& o, const std::string& v) { o.preset = v; },
       [](const Options& o) { return quoted(o.preset); }},
      {"sck", Kind::Text,
       "path to lenstrap (ScreenCaptureKit high-fps backend); falls back to simctl screenshots "
       "if unset or unavailable",
       [](Options& o, const std::string& v) { o.sck = v; },
       [](const Options& o) { return quoted(o.sck); }},
      {"udid", Kind::Text, "booted simulator UDID (required)",
       [](Options& o, const std::string& v) { o.udid = v; },
       [](const Options& o) { return quoted(o.udid); }},
      {"workers", Kind::Int,
       "parallel screenshot capture workers (each screenshot is ~130ms; concurrency multiplies "
       "fps, saturating ~4-6 workers)",
       nullptr, [](const Options& o) { return fmt::format("{}", o.workers); }},
      {"xcrun", Kind::Text, "path to xcrun",
       [](Options& o, const std::string& v) { o.xcrun = v; },
       [](const Options& o) { return quoted(o.xcrun); }},
  };
  return defs;
}

const char* kindName(Kind k) {
  switch (k) {
    case Kind::Int: return "int";
    case Kind::Real: return "float";
    default: return "string";
  }
}

// Stores a value into its option; false when the value does not parse.
bool store(const OptionDef& def, Options& o, const std::string& value) {
  if (def.kind == Kind::Text) {
    def.store(o, value);
    return true;
  }
  if (def.kind == Kind::Real) return parseReal(value, o.dragDamp);
  int v = 0;
  if (!parseInt(value, v)) return false;
  (std::string_view(def.name) == "fps" ? o.fps : o.workers) = v;
  return true;
}

const OptionDef* find(const std::string& name) {
  for (const auto& d : optionDefs())
    if (name == d.name) return &d;
  return nullptr;
}

}  // namespace

const Settings& settings() { return theSettings; }
Settings& startupSettings() { return theSettings; }

std::expected<Options, OptionsError> parseOptions(std::span<const std::string> args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;
    size_t dashes = (a[1] == '-') ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--" ends the options
    std::string body = a.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=')
      return std::unexpected(OptionsError{false, fmt::format("bad flag syntax: {}", a)});
    std::string name = body, value;
    bool hasValue = false;
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    if (name == "h" || name == "help") return std::unexpected(OptionsError{true, ""});
    const OptionDef* def = find(name);
    if (!def)
      return std::unexpected(
          OptionsError{false, fmt::format("flag provided but not defined: -{}", name)});
    if (!hasValue) {
      if (i + 1 >= args.size())
        return std::unexpected(
            OptionsError{false, fmt::format("flag needs an argument: -{}", name)});
      value = args[++i];
    }
    if (!store(*def, o, value))
      return std::unexpected(OptionsError{
          false, fmt::format("invalid value \"{}\" for flag -{}: parse error", value, name)});
  }
  return o;
}

std::string usage() {
  const Options defaults;
  std::string out = "Usage of vistrel:\n";
  for (const auto& d : optionDefs())
    out += fmt::format("  -{} {}\n    \t{} (default {})\n", d.name, kindName(d.kind), d.help,
                       d.show(defaults));
  return out;
}
