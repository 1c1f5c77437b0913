#include "vistrel/run/settings.h"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/parse.h"
#include "vistrel/access/secret.h"

namespace vistrel {

namespace {

Settings theSettings;

// Each option names the field it fills; the field's type decides how its value is parsed and
// shown, so the table alone drives parsing and usage.
using Field =
    std::variant<std::string Options::*, int Options::*, double Options::*, bool Options::*>;

struct OptionDef {
  const char* name;
  Field field;
  const char* help;
  // A further rule for the parsed value: the problem, or empty when the value is good.
  std::string (*check)(const Options&) = nullptr;
};

// The value of a yes/no option, which comes only after "=" in its argument ("-qr=false"): alone,
// the option means yes, and the next argument is never its value. Yes is written 1, t, T, true,
// TRUE or True; no is 0, f, F, false, FALSE or False; any other spelling is not a value.
std::optional<bool> boolValue(std::string_view s) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"})
    if (s == t) return true;
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"})
    if (s == f) return false;
  return std::nullopt;
}

// The value is not repeated in the message: it is a secret. An empty one is refused, not taken
// for "no token": `-token "$UNSET"` must not open the device to the network.
std::string checkToken(const Options& o) {
  if (o.token == "auto") return {};
  if (o.token.empty())
    return "invalid value for flag -token: the token is empty (-token auto makes a random one)";
  if (!validSecret(o.token))
    return "invalid value for flag -token: a token may hold only letters, digits and \"-._~\"";
  if (o.token.size() < kMinTokenLength)
    return fmt::format(
        "invalid value for flag -token: a token needs at least {} characters (-token auto makes "
        "a random one)",
        kMinTokenLength);
  return {};
}

std::optional<double> realValue(std::string_view s) {
  auto v = base::parseReal(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

const std::vector<OptionDef>& optionDefs() {
  static const std::vector<OptionDef> defs = {
      {"allow-host", &Options::allowHost,
       "extra host names (comma-separated) that requests may name in their Host header, such as "
       "the public name of a reverse proxy in front of vistrel; IP addresses, localhost and this "
       "machine's own names are always allowed"},
      {"drag-damp", &Options::dragDamp,
       "live-drag momentum damping: scales each swipe segment's playback duration (>1 = less "
       "over-scroll/fling, <1 = snappier but more momentum)"},
      {"fps", &Options::fps,
       "target frame rate for the 'high' preset (achieved across the worker pool)"},
      {"idb", &Options::idb, "path to the idb binary"},
      {"listen", &Options::listen, "listen address"},
      {"preset", &Options::preset, "initial quality preset: high|balanced|saver"},
      {"qr", &Options::qr,
       "draw a QR code of the address to open (the LAN address, with the token) when standard "
       "output is a terminal"},
      {"sck", &Options::sck,
       "path to lenstrap (ScreenCaptureKit high-fps backend); falls back to simctl screenshots "
       "if unset or unavailable"},
      {"token", &Options::token,
       "access token every request must show: in the link printed at start-up, the cookie the "
       "page sets from it, or an 'Authorization: Bearer' header; 'auto' makes a random one. "
       "Unset, anyone who reaches the port may watch and drive the simulator",
       checkToken},
      {"udid", &Options::udid, "booted simulator UDID (required)"},
      {"workers", &Options::workers,
       "parallel screenshot capture workers (each screenshot is ~130ms; concurrency multiplies "
       "fps, saturating ~4-6 workers)"},
      {"xcrun", &Options::xcrun, "path to xcrun"},
  };
  return defs;
}

const char* kindName(const Field& f) {
  return std::visit(
      [](auto member) -> const char* {
        using T = std::remove_cvref_t<decltype(std::declval<Options>().*member)>;
        if constexpr (std::is_same_v<T, int>)
          return "int";
        else if constexpr (std::is_same_v<T, double>)
          return "float";
        else if constexpr (std::is_same_v<T, bool>)
          return "";
        else
          return "string";
      },
      f);
}

std::string shown(const Field& f, const Options& o) {
  return std::visit(
      [&o](auto member) {
        const auto& v = o.*member;
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v)>, std::string>)
          return fmt::format("\"{}\"", v);
        else
          return fmt::format("{}", v);
      },
      f);
}

// Stores a value into its option's field; false when the value does not parse.
bool store(const OptionDef& def, Options& o, const std::string& value) {
  return std::visit(
      [&](auto member) {
        auto& field = o.*member;
        using T = std::remove_cvref_t<decltype(field)>;
        std::optional<T> v;
        if constexpr (std::is_same_v<T, int>)
          v = base::parseSignedInt<int>(value);
        else if constexpr (std::is_same_v<T, double>)
          v = realValue(value);
        else if constexpr (std::is_same_v<T, bool>)
          v = boolValue(value);
        else
          v = value;
        if (!v) return false;
        field = *v;
        return true;
      },
      def.field);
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
    if (name == "version") return std::unexpected(OptionsError{false, "", true});
    const OptionDef* def = find(name);
    if (!def)
      return std::unexpected(
          OptionsError{false, fmt::format("flag provided but not defined: -{}", name)});
    if (!hasValue && std::holds_alternative<bool Options::*>(def->field)) {
      value = "true";
    } else if (!hasValue) {
      if (i + 1 >= args.size())
        return std::unexpected(
            OptionsError{false, fmt::format("flag needs an argument: -{}", name)});
      value = args[++i];
    }
    if (!store(*def, o, value))
      return std::unexpected(OptionsError{
          false, fmt::format("invalid value \"{}\" for flag -{}: parse error", value, name)});
    if (def->check)
      if (std::string problem = def->check(o); !problem.empty())
        return std::unexpected(OptionsError{false, problem});
  }
  return o;
}

std::string usage() {
  const Options defaults;
  std::string out = "Usage of vistrel:\n";
  for (const auto& d : optionDefs())
    out += fmt::format("  -{}{}{}\n    \t{} (default {})\n", d.name, *kindName(d.field) ? " " : "",
                       kindName(d.field), d.help, shown(d.field, defaults));
  out += "  -version\n    \tprint the program's name and version, and exit\n";
  return out;
}

}  // namespace vistrel
