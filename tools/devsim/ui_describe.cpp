#include "devsim/ui_describe.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "devsim/screen.h"

namespace devsim {

namespace {

using nlohmann::ordered_json;

ordered_json orNull(const std::string& s) {
  return s.empty() ? ordered_json(nullptr) : ordered_json(s);
}

std::string roleDescription(const std::string& type) {
  if (type == "Application") return "application";
  if (type == "TextField") return "text field";
  if (type == "StaticText") return "text";
  return "button";
}

// One element with the members the companion writes for every element.
ordered_json elementJson(const ScreenElement& e) {
  return {{"AXFrame", fmt::format("{{{{{}, {}}}, {{{}, {}}}}}", e.x, e.y, e.width, e.height)},
          {"AXUniqueId", orNull(e.identifier)},
          {"frame", {{"y", e.y}, {"x", e.x}, {"width", e.width}, {"height", e.height}}},
          {"role_description", roleDescription(e.type)},
          {"AXLabel", orNull(e.label)},
          {"content_required", false},
          {"type", e.type},
          {"title", nullptr},
          {"help", nullptr},
          {"custom_actions", ordered_json::array()},
          {"AXValue", orNull(e.value)},
          {"enabled", true},
          {"role", "AX" + e.type},
          {"subrole", nullptr}};
}

}  // namespace

std::string describeAllJson(const Device& d, const State& state, bool nested) {
  Scene scene;
  scene.device = d.info;
  scene.state = state;
  // The clock and the touches' marks are drawn, but no reader reports them.
  const std::vector<ScreenElement> elements = screenElements(scene);
  ordered_json out = ordered_json::array();
  for (const ScreenElement& e : elements) out.push_back(elementJson(e));
  if (nested && !out.empty()) {
    ordered_json screen = out[0];
    ordered_json children = ordered_json::array();
    for (std::size_t i = 1; i < out.size(); ++i) {
      out[i]["children"] = ordered_json::array();
      children.push_back(out[i]);
    }
    screen["children"] = std::move(children);
    out = ordered_json::array({std::move(screen)});
  }
  // A typed text may hold bytes that are not UTF-8; JSON carries them as U+FFFD.
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace devsim
