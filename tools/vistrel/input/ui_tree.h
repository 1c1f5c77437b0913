// The screen's accessibility tree as idb's `ui describe-all` reports it: each element's type,
// label, value and identifier, and its frame in device points and in the normalised 0..1
// coordinates of the picture as shown (the page's, turned with the device). Parsing and the
// JSON of /ui are pure functions, any thread; the frames are turned with the orientation state
// read once per tree.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vistrel {

struct UiRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const UiRect&) const = default;
};

struct UiElement {
  std::optional<std::string> type;        // "Button", "TextField"... (idb's "type")
  std::optional<std::string> label;       // AXLabel
  std::optional<std::string> value;       // AXValue, as text (a number as it was written)
  std::optional<std::string> identifier;  // AXUniqueId, the app's accessibility identifier
  UiRect frame;                           // device points, as idb gives them
  UiRect norm;                            // 0..1 on the picture as shown
  bool operator==(const UiElement&) const = default;
};

struct UiTree {
  int width = 0;  // the device's size in points (portrait)
  int height = 0;
  bool landscape = false;
  std::vector<UiElement> elements;  // in idb's order, a parent before its children

  // The picture's size in points: the device's, turned with it.
  int screenWidth() const { return landscape ? height : width; }
  int screenHeight() const { return landscape ? width : height; }
};

// The elements of describe-all's output: a JSON array of element objects, in its flat form or
// its nested one (each element's "children" follow it, depth first). A frame is read from the
// "frame" object, else from the "AXFrame" text ("{{x, y}, {w, h}}"); an element without either
// has an empty one at the origin. Members of another type than expected count as absent. Fails
// when the output is not such an array; `norm` is left empty.
base::Result<std::vector<UiElement>> parseUiElements(std::string_view output);

// The tree for a device of wp × hp points in its current orientation, each element's `norm`
// filled in (rounded to 4 decimals: a quarter pixel of the largest screens).
UiTree uiTree(std::vector<UiElement> elements, int wp, int hp);

// What /ui answers: {"device":{"width","height"},"orientation":"portrait"|"landscape",
// "screen":{"width","height"},"elements":[{"type","label","value","identifier","frame","norm"}]},
// absent texts as null.
nlohmann::ordered_json uiJson(const UiTree& tree);

}  // namespace vistrel
