#include "vistrel/agent/element_lookup.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text.h"

namespace vistrel {

namespace {

constexpr std::size_t kMostListed = 8;

const std::optional<std::string>& field(const UiElement& e, ElementKey key) {
  return key == ElementKey::Label ? e.label : e.identifier;
}

const char* keyName(ElementKey key) { return key == ElementKey::Label ? "label" : "identifier"; }

// Levenshtein distance, given up on (a large number) beyond `limit`.
std::size_t distance(const std::string& a, const std::string& b, std::size_t limit) {
  if (a.size() > b.size() + limit || b.size() > a.size() + limit) return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

bool near(const std::string& text, const std::string& wanted) {
  if (text.empty()) return false;
  const std::string t = base::lower(text), w = base::lower(wanted);
  if (t == w || t.find(w) != std::string::npos || w.find(t) != std::string::npos) return true;
  return distance(t, w, 2) <= std::min<std::size_t>(2, w.size() / 3);
}

std::string quoted(const std::string& s) { return fmt::format("\"{}\"", s); }

std::string listOf(const std::vector<const UiElement*>& elements) {
  std::string out;
  for (std::size_t i = 0; i < elements.size() && i < kMostListed; ++i)
    out += "\n  " + describeElement(*elements[i]);
  if (elements.size() > kMostListed)
    out += fmt::format("\n  ... and {} more", elements.size() - kMostListed);
  return out;
}

// Every label (or identifier) on the screen, for a miss that has nothing near it.
std::string textsSeen(const UiTree& tree, ElementKey key) {
  std::vector<std::string> seen;
  for (const UiElement& e : tree.elements) {
    const auto& text = field(e, key);
    if (text && !text->empty() && std::find(seen.begin(), seen.end(), quoted(*text)) == seen.end())
      seen.push_back(quoted(*text));
  }
  if (seen.empty())
    return key == ElementKey::Label ? "no element on the screen has a label"
                                    : "no element on the screen has an identifier";
  std::string out = fmt::format("the {}s on the screen: ", keyName(key));
  for (std::size_t i = 0; i < seen.size() && i < 3 * kMostListed; ++i)
    out += (i ? ", " : "") + seen[i];
  if (seen.size() > 3 * kMostListed) out += ", ...";
  return out;
}

}  // namespace

std::string describeElement(const UiElement& e) {
  std::string out = e.type.value_or("Element");
  if (e.label) out += " " + quoted(*e.label);
  if (e.identifier) out += " (identifier " + quoted(*e.identifier) + ")";
  if (e.value && !e.value->empty()) out += " value " + quoted(*e.value);
  const UiRect& f = e.frame;
  out += fmt::format(" at {},{} {}x{}", std::lround(f.x), std::lround(f.y), std::lround(f.width),
                     std::lround(f.height));
  return out;
}

ElementMatch findElement(const UiTree& tree, ElementKey key, const std::string& wanted) {
  std::vector<const UiElement*> exact, close;
  for (const UiElement& e : tree.elements) {
    const auto& text = field(e, key);
    if (!text) continue;
    if (*text == wanted)
      exact.push_back(&e);
    else if (near(*text, wanted))
      close.push_back(&e);
  }
  if (exact.size() == 1) return {*exact.front(), ""};
  if (exact.size() > 1)
    return {std::nullopt,
            fmt::format("{} elements have the {} {}; tap one by its position (tap) or by another "
                        "text that is its own:{}",
                        exact.size(), keyName(key), quoted(wanted), listOf(exact))};
  if (!close.empty())
    return {std::nullopt, fmt::format("no element has the {} {}; close:{}", keyName(key),
                                      quoted(wanted), listOf(close))};
  return {std::nullopt, fmt::format("no element has the {} {}; {}", keyName(key), quoted(wanted),
                                    textsSeen(tree, key))};
}

}  // namespace vistrel
