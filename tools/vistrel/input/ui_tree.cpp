#include "vistrel/input/ui_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "vistrel/frames/orientation.h"

namespace vistrel {

using json = nlohmann::json;

namespace {

// How deeply the nested form may go: far beyond any screen's, and short of a stack that a
// hostile output could exhaust.
constexpr int kMaxDepth = 64;

// With `scalars`, a number or a flag reads as it was written: a value may be a slider's
// position or a switch's state.
std::optional<std::string> text(const json& obj, const char* key, bool scalars = false) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (scalars && (it->is_number() || it->is_boolean())) return it->dump();
  return std::nullopt;
}

std::optional<double> real(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

std::optional<UiRect> frameObject(const json& element) {
  auto it = element.find("frame");
  if (it == element.end() || !it->is_object()) return std::nullopt;
  auto x = real(*it, "x"), y = real(*it, "y"), w = real(*it, "width"), h = real(*it, "height");
  if (!x || !y || !w || !h) return std::nullopt;
  return UiRect{*x, *y, *w, *h};
}

// NSStringFromRect's form, "{{x, y}, {w, h}}".
std::optional<UiRect> frameText(const json& element) {
  auto t = text(element, "AXFrame");
  if (!t) return std::nullopt;
  UiRect r;
  char end = 0;
  if (std::sscanf(t->c_str(), " {{%lf , %lf } , {%lf , %lf }%c", &r.x, &r.y, &r.width, &r.height,
                  &end) != 5 ||
      end != '}')
    return std::nullopt;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) ||
      !std::isfinite(r.height))
    return std::nullopt;
  return r;
}

UiElement element(const json& obj) {
  UiElement e;
  e.type = text(obj, "type");
  e.label = text(obj, "AXLabel");
  e.value = text(obj, "AXValue", true);
  e.identifier = text(obj, "AXUniqueId");
  if (auto f = frameObject(obj))
    e.frame = *f;
  else if (auto t = frameText(obj))
    e.frame = *t;
  return e;
}

bool collect(const json& list, int depth, std::vector<UiElement>& out) {
  if (!list.is_array() || depth > kMaxDepth) return false;
  for (const json& obj : list) {
    if (!obj.is_object()) return false;
    out.push_back(element(obj));
    auto children = obj.find("children");
    if (children != obj.end() && !children->is_null() && !collect(*children, depth + 1, out))
      return false;
  }
  return true;
}

double rounded(double v) { return std::round(v * 1e4) / 1e4; }

// The frame's corners through the orientation: a turned rectangle is still one.
UiRect pictureRect(const UiRect& f, int wp, int hp) {
  auto [x0, y0] = toPicture(f.x / wp, f.y / hp);
  auto [x1, y1] = toPicture((f.x + f.width) / wp, (f.y + f.height) / hp);
  return {rounded(std::min(x0, x1)), rounded(std::min(y0, y1)), rounded(std::abs(x1 - x0)),
          rounded(std::abs(y1 - y0))};
}

json nullable(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

nlohmann::ordered_json rectJson(const UiRect& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

}  // namespace

base::Result<std::vector<UiElement>> parseUiElements(std::string_view output) {
  // Depth is counted as the document is read, so that a deep one is refused before it is built.
  json::parser_callback_t deep = [](int depth, json::parse_event_t, json&) {
    if (depth > 4 * kMaxDepth) throw std::length_error("nested too deeply");
    return true;
  };
  json doc;
  try {
    doc = json::parse(output, deep);
  } catch (const std::exception& e) {
    return base::fail(std::string("not JSON: ") + e.what());
  }
  std::vector<UiElement> out;
  if (!collect(doc, 0, out)) return base::fail("not a list of elements");
  return out;
}

UiTree uiTree(std::vector<UiElement> elements, int wp, int hp) {
  UiTree tree{wp, hp, landscape(), std::move(elements)};
  if (wp <= 0 || hp <= 0) return tree;
  for (UiElement& e : tree.elements) e.norm = pictureRect(e.frame, wp, hp);
  return tree;
}

nlohmann::ordered_json uiJson(const UiTree& tree) {
  nlohmann::ordered_json elements = nlohmann::ordered_json::array();
  for (const UiElement& e : tree.elements) {
    elements.push_back({{"type", nullable(e.type)},
                        {"label", nullable(e.label)},
                        {"value", nullable(e.value)},
                        {"identifier", nullable(e.identifier)},
                        {"frame", rectJson(e.frame)},
                        {"norm", rectJson(e.norm)}});
  }
  return {{"device", {{"width", tree.width}, {"height", tree.height}}},
          {"orientation", tree.landscape ? "landscape" : "portrait"},
          {"screen", {{"width", tree.screenWidth()}, {"height", tree.screenHeight()}}},
          {"elements", std::move(elements)}};
}

}  // namespace vistrel
