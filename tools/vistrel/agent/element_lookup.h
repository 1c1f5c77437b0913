// Finding one element of the accessibility tree by its label or its identifier, for a tool that
// presses it: exactly one element must carry that text. When none does or several do, the
// problem names what was close, so that the caller can ask again. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "vistrel/input/ui_tree.h"

namespace vistrel {

enum class ElementKey { Label, Identifier };

struct ElementMatch {
  std::optional<UiElement> element;  // the one element, when there is exactly one
  std::string problem;               // otherwise why not, with the near misses
};

// The element whose label (or identifier) is `wanted`, letter case included. Near misses are
// those whose text differs only in letter case, holds the other, or is a character or two away.
ElementMatch findElement(const UiTree& tree, ElementKey key, const std::string& wanted);

// One element as a line of text: Button "A" (identifier "icon-A") at 29,178 62x62.
std::string describeElement(const UiElement& e);

}  // namespace vistrel
