// Gathering a Scene from a device folder (declared in screen.h).
#include <fmt/core.h>

#include <sstream>

#include "devsim/screen.h"

namespace devsim {

namespace {

constexpr std::size_t kTouchTailBytes = 64 * 1024;
constexpr std::size_t kMaxTouches = 24;

std::string timeOfDay(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  return fmt::format("{:02}:{:02}:{:02}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// One line of touches.jsonl as a drawn mark, or nothing for kinds that leave no mark (text and
// buttons show through the state) and for lines written by a tool this one does not know.
std::optional<Touch> parseTouch(const std::string& line) {
  auto j = nlohmann::json::parse(line, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    Touch t;
    t.kind = j.value("kind", "");
    if (t.kind == "tap" || t.kind == "press") {
      t.x = j.at("x").get<double>();
      t.y = j.at("y").get<double>();
      t.down = j.value("direction", "down") == "down";
    } else if (t.kind == "swipe") {
      t.x = j.at("x1").get<double>();
      t.y = j.at("y1").get<double>();
      t.x2 = j.at("x2").get<double>();
      t.y2 = j.at("y2").get<double>();
    } else {
      return std::nullopt;
    }
    return t;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::vector<Touch> recentTouches(const Device& d) {
  std::string tail = readTail(d.touchesPath(), kTouchTailBytes);
  std::istringstream in(tail);
  std::string line;
  // A tail that starts inside the file starts inside a line: drop that partial line.
  if (tail.size() == kTouchTailBytes) std::getline(in, line);
  std::vector<Touch> out;
  while (std::getline(in, line))
    if (auto t = parseTouch(line)) out.push_back(*t);
  if (out.size() > kMaxTouches) out.erase(out.begin(), out.end() - kMaxTouches);
  return out;
}

}  // namespace

base::Result<Scene> loadScene(const Device& d, std::time_t now) {
  auto state = loadState(d);
  if (!state) return std::unexpected(state.error());
  Scene s{d.info, *state, state->clockFrozen ? state->frozenTime : timeOfDay(now), recentTouches(d),
          ""};
  return s;
}

}  // namespace devsim
