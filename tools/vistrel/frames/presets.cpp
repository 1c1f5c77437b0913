#include "vistrel/frames/presets.h"

#include <algorithm>
#include <mutex>

namespace vistrel {

namespace {

// Filled when the program loads and by start-up's initPresets; read-only once serving starts.
// The video ceilings leave room on a link of 1.6 Mbit/s for "balanced" and "saver"; a key
// picture every few seconds is where a viewer that fell behind starts again.
std::map<std::string, streamCfg> presets = {
    {"balanced", {6, 600, 65, 1'200'000, 2000}},
    {"saver", {3, 400, 45, 800'000, 3000}},
};

std::mutex cfgMu;
streamCfg cfg;

}  // namespace

void initPresets(int fpsOption, const std::string& initial) {
  presets.insert_or_assign("high", streamCfg{std::max(fpsOption, 1), 0, 0, 4'000'000, 2000});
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

}  // namespace vistrel
