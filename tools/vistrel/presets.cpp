#include "presets.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "settings.h"

namespace {

// Filled when the program loads and by start-up's initPresets; read-only once serving starts.
std::map<std::string, streamCfg> presets = {
    {"balanced", {6, 600, 65}},
    {"saver", {3, 400, 45}},
};

std::mutex cfgMu;
streamCfg cfg;

// A decimal integer that fits an int: digits with an optional leading sign and nothing else.
std::optional<int> decimal(const std::string& s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
  int v = 0;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The parameter as an integer from lo to hi, when it is present and valid.
std::optional<int> param(const std::map<std::string, std::string>& q, const char* name, int lo,
                         int hi) {
  auto it = q.find(name);
  if (it == q.end()) return std::nullopt;
  auto v = decimal(it->second);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

}  // namespace

void initPresets(int fpsOption, const std::string& initial) {
  presets.insert_or_assign("high", streamCfg{std::max(fpsOption, 1), 0, 0});
  setCfg(presetNamed(initial).value_or(presets.at("high")));
}

std::optional<streamCfg> presetNamed(const std::string& name) {
  auto it = presets.find(name);
  if (it == presets.end()) return std::nullopt;
  return it->second;
}

streamCfg getCfg() {
  std::lock_guard lock(cfgMu);
  return cfg;
}

void setCfg(const streamCfg& c) {
  std::lock_guard lock(cfgMu);
  cfg = c;
}

Reply configHandler(const HttpRequest& req) {
  const auto query = parseQuery(req.query);
  streamCfg c = getCfg();
  if (auto it = query.find("preset"); it != query.end() && !it->second.empty()) {
    if (auto p = presetNamed(it->second)) c = *p;
  }
  if (auto v = param(query, "fps", 1, 30)) c.fps = *v;
  if (auto v = param(query, "w", 0, std::numeric_limits<int>::max())) c.maxW = *v;
  if (auto v = param(query, "q", 0, 100)) c.quality = *v;
  setCfg(c);

  nlohmann::ordered_json body = {
      {"fps", c.fps}, {"idb", settings().idbOK ? 1 : 0}, {"q", c.quality}, {"w", c.maxW}};
  Reply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::make_shared<const std::string>(body.dump() + "\n");
  return reply;
}
