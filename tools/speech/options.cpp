#include "speech/options.h"

#include <cmath>
#include <cstdlib>

#include "base/named_options.h"
#include "base/parse.h"

namespace murmelo {

std::vector<std::string> args;
std::string cmd;
std::string localeId;
std::shared_ptr<void> keep;

void initProcess(int argc, char** argv) {
  args.assign(argv, argv + argc);
  cmd = args.size() > 1 ? args[1] : std::string();
  localeId = arg("--locale", currentLocaleId());
  keep.reset();
}

std::string arg(std::string_view name, std::string_view fallback) {
  return base::NamedOptions(args).value(name, fallback);
}

double argDouble(const std::vector<std::string>& list, std::string_view name, double fallback) {
  // nan or an infinity would switch a time limit off: such a value keeps the default.
  auto v = base::NamedOptions(list).real(name);
  return v && std::isfinite(*v) ? *v : fallback;
}

double argDouble(std::string_view name, double fallback) { return argDouble(args, name, fallback); }

std::optional<SpeakOptions> speakOptions(const std::vector<std::string>& list) {
  base::NamedOptions options(list);
  SpeakOptions o;
  if (auto rate = options.value("--rate")) {
    auto v = base::parseSignedReal(*rate);
    // As a float: a double beyond its range would be an infinity.
    if (!v || !std::isfinite(static_cast<float>(*v)) || *v < 0) return std::nullopt;
    o.rate = static_cast<float>(*v);
  }
  if (auto out = options.value("--out")) {
    if (out->empty()) return std::nullopt;
    o.outPath = *out;
  }
  return o;
}

std::string localeFromValues(std::string_view lcAll, std::string_view lcMessages,
                             std::string_view lang) {
  std::string_view v = !lcAll.empty() ? lcAll : !lcMessages.empty() ? lcMessages : lang;
  v = v.substr(0, v.find_first_of(".@"));
  if (v.empty() || v == "C" || v == "POSIX") return "en_US";
  return std::string(v);
}

std::string systemLocaleOr(std::string_view systemId, std::string fallback) {
  systemId = systemId.substr(0, systemId.find('@'));
  return systemId.empty() ? std::move(fallback) : std::string(systemId);
}

std::string currentLocaleId() {
  auto get = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string_view(v ? v : "");
  };
  return systemLocaleOr(systemLocaleId(),
                        localeFromValues(get("LC_ALL"), get("LC_MESSAGES"), get("LANG")));
}

bool sameLocale(std::string_view a, std::string_view b) {
  auto fold = [](char c) {
    if (c == '-') return '_';
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace murmelo
