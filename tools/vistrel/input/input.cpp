#include "vistrel/input/input.h"

#include <fmt/ranges.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "base/text.h"
#include "vistrel/frames/orientation.h"
#include "vistrel/http/http_guard.h"
#include "vistrel/input/controls.h"
#include "vistrel/input/gesture.h"
#include "vistrel/input/hid.h"
#include "vistrel/input/idb.h"
#include "vistrel/input/rotate.h"
#include "vistrel/input/simctl_controls.h"
#include "vistrel/run/log.h"
#include "vistrel/run/settings.h"

namespace vistrel {

using json = nlohmann::json;
using Args = std::vector<std::string>;

namespace {

constexpr auto idbDeadline = std::chrono::seconds(10);
constexpr const char* swipeDuration = "0.25";

// A member that is missing or null leaves `out` alone; one of another type fails the decode.
bool readText(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readReal(const json& obj, const char* key, double& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

// The run step: one idb command under its deadline; its failure is logged and given back.
CommandFailure runStep(const Args& args) {
  IdbResult r = idbRun(proc::Clock::now() + idbDeadline, args);
  if (!r.failure) return std::nullopt;
  std::string line =
      fmt::format("idb [{}] failed: {} ({})", clipped(fmt::format("{}", fmt::join(args, " "))),
                  r.failure->message, clipped(base::trimSpace(r.output)));
  logf("{}", line);
  return line;
}

// Client-supplied words go after "--" when they look like an option, so that idb takes them
// as the text or the name they are.
void pushOperand(Args& args, const std::string& word) {
  if (word.starts_with('-')) args.push_back("--");
  args.push_back(word);
}

// The normalised point through the orientation, as whole device points.
std::pair<std::string, std::string> devicePoint(double nx, double ny, int wp, int hp) {
  auto [dx, dy] = toDevice(nx, ny);
  return {std::to_string(toPoints(wp, dx)), std::to_string(toPoints(hp, dy))};
}

CommandFailure tap(const inputMsg& m, int wp, int hp) {
  auto [x, y] = devicePoint(m.x, m.y, wp, hp);
  if (m.duration > 0)
    return runStep({"ui", "tap", x, y, "--duration", fmt::format("{}", m.duration)});
  return runStep({"ui", "tap", x, y});
}

CommandFailure swipe(const inputMsg& m, int wp, int hp) {
  auto [x1, y1] = devicePoint(m.x, m.y, wp, hp);
  auto [x2, y2] = devicePoint(m.x2, m.y2, wp, hp);
  return runStep({"ui", "swipe", x1, y1, x2, y2, "--duration", swipeDuration});
}

CommandFailure typeText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  Args args{"ui", "text"};
  pushOperand(args, text);
  return runStep(args);
}

// The key's code was checked before (refusedValue).
CommandFailure pressKey(const std::string& name) {
  return runStep({"ui", "key", std::to_string(hidKeyCode(name).value_or(0))});
}

InputFailures pressButton(const std::string& name) {
  InputFailures failures;
  auto keep = [&](CommandFailure f) {
    if (f) failures.push_back(std::move(*f));
  };
  if (base::lower(name) == "recents") {
    // Two presses of Home in a row open the app switcher; the second waits for the first.
    keep(runStep({"ui", "button", "HOME"}));
    keep(runStep({"ui", "button", "HOME"}));
  } else if (!name.empty()) {
    Args args{"ui", "button"};
    pushOperand(args, idbButtonName(name));
    keep(runStep(args));
  }
  return failures;
}

std::optional<InputRefusal> rotate() {
  auto done = setOrientation(settings().udid, landscape() ? orientPortrait : orientLandscape);
  if (done) return std::nullopt;
  logf("rotate: {}", done.error().message);
  return InputRefusal{500, done.error().message};
}

// The lift without live drag: the whole gesture becomes one tap where the finger lifted, or,
// when it moved since the press, one swipe from the press point (downX, downY) to the lift point.
void finishGesture(double downX, double downY, bool moved, long px, long py, int wp, int hp) {
  std::string x = std::to_string(px), y = std::to_string(py);
  if (!moved) {
    runStep({"ui", "tap", x, y});
    return;
  }
  runStep({"ui", "swipe", std::to_string(toPoints(wp, downX)), std::to_string(toPoints(hp, downY)),
           x, y, "--duration", swipeDuration});
}

// Does what the message asks: a refusal when it could not be done, else the failures of the
// commands it ran.
std::expected<InputFailures, InputRefusal> act(Hub& hub, const inputMsg& m, int wp, int hp) {
  const std::string& a = m.action;
  CommandFailure failure;
  if (a == "tap") {
    failure = tap(m, wp, hp);
  } else if (a == "swipe") {
    failure = swipe(m, wp, hp);
  } else if (a == "text") {
    failure = typeText(m.text);
  } else if (a == "button") {
    return pressButton(m.button);
  } else if (a == "key") {
    failure = pressKey(m.key);
  } else if (a == "rotate") {
    if (auto refused = rotate()) return std::unexpected(*refused);
  } else if (a == "openurl") {
    failure = openUrl(m.url);
  } else if (a == "appearance") {
    failure = setAppearance(m.mode);
  } else if (a == "paste") {
    failure = pasteText(m.text);
  } else if (a == "down" || a == "move" || a == "up") {
    auto [dx, dy] = toDevice(m.x, m.y);
    streamTouch(hub, a, dx, dy, wp, hp, m.seq);
  }
  if (failure) return InputFailures{std::move(*failure)};
  return InputFailures{};
}

// Words that go to idb as arguments: a NUL would silently cut the argument short, and a text
// beyond the limit would not fit one argument.
std::optional<InputRefusal> refusedWords(const inputMsg& m) {
  for (const std::string* word : {&m.text, &m.button})
    if (word->find('\0') != std::string::npos) return InputRefusal{400, "text contains a NUL byte"};
  if ((m.action == "text" || m.action == "paste") && m.text.size() > kMaxTextBytes)
    return InputRefusal{
        413, fmt::format("text too long: {} bytes, at most {}", m.text.size(), kMaxTextBytes)};
  return std::nullopt;
}

// The members of the device controls, checked before anything runs.
std::optional<InputRefusal> refusedValue(const inputMsg& m) {
  if (m.action == "key" && !hidKeyCode(m.key))
    return InputRefusal{400, "unknown key: want one of " + keyNames()};
  if (m.action == "appearance" && !validAppearance(m.mode))
    return InputRefusal{400, "appearance mode must be \"light\" or \"dark\""};
  if (m.action == "openurl")
    if (auto problem = urlProblem(m.url)) return InputRefusal{400, *problem};
  if (m.action == "tap" && !(m.duration >= 0 && m.duration <= kMaxTapSeconds))
    return InputRefusal{400, fmt::format("duration must be 0 to {} seconds", kMaxTapSeconds)};
  return std::nullopt;
}

Reply handle(Hub& hub, const HttpRequest& req, int wp, int hp) {
  if (crossSite(req)) return textError(403, "cross-origin request refused");
  auto m = decodeInputMsg(req.body);
  if (!m) return textError(400, "bad json");
  // A command that failed is logged; the answer is 204 all the same, as clients expect.
  if (auto done = performInput(hub, *m, wp, hp); !done)
    return textError(done.error().status, done.error().message);
  Reply r;
  r.status = 204;
  return r;
}

}  // namespace

std::expected<InputFailures, InputRefusal> performInput(Hub& hub, const inputMsg& m, int wp,
                                                        int hp) {
  if (auto refused = refusedWords(m)) return std::unexpected(*refused);
  if (auto refused = refusedValue(m)) return std::unexpected(*refused);
  auto done = act(hub, m, wp, hp);
  if (!done) return done;
  hub.postNudge();
  hub.postNudgeAfter(kInputNudgeAgain);
  return done;
}

std::optional<inputMsg> decodeInputMsg(std::string_view body) {
  if (!nestingWithin(body, kMaxJsonDepth)) return std::nullopt;
  json v;
  try {
    // Only the first JSON value counts; whatever follows it is not read.
    std::istringstream in{std::string(body)};
    in >> v;
  } catch (const json::exception&) {
    return std::nullopt;
  }
  if (!v.is_object()) return std::nullopt;
  inputMsg m;
  bool ok = readText(v, "action", m.action) && readReal(v, "x", m.x) && readReal(v, "y", m.y) &&
            readReal(v, "x2", m.x2) && readReal(v, "y2", m.y2) && readText(v, "text", m.text) &&
            readText(v, "button", m.button) && readText(v, "key", m.key) &&
            readText(v, "url", m.url) && readText(v, "mode", m.mode) &&
            readReal(v, "duration", m.duration);
  if (!ok) return std::nullopt;
  if (auto it = v.find("seq"); it != v.end() && !it->is_null()) {
    if (!it->is_number()) return std::nullopt;
    m.seq = it->get<double>();
  }
  return m;
}

long toPoints(int extent, double d) {
  double p = std::trunc(static_cast<double>(extent) * d);
  // Converting a real outside the integer's range is undefined; a client may send any number.
  constexpr auto lo = static_cast<double>(std::numeric_limits<long>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<long>::max());
  if (!(p > lo)) return std::numeric_limits<long>::min();
  if (p >= hi) return std::numeric_limits<long>::max();
  return static_cast<long>(p);
}

bool nestingWithin(std::string_view body, int maxDepth) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : body) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void streamTouch(Hub& hub, const std::string& action, double dx, double dy, int wp, int hp,
                 std::optional<double> seq) {
  long px = toPoints(wp, dx);
  long py = toPoints(hp, dy);
  if (hidAvailable()) {
    hidTouch(hub, action, px, py, seq);
    return;
  }
  double downX, downY;
  bool moved;
  {
    std::lock_guard lock(hub.dnMu);
    GestureState& g = hub.dnGesture;
    const auto now = MonoClock::now();
    // No finger is down on the device here; a press left without an event ends as live drag's
    // held finger would, and the lift that comes after it is one without a press.
    if (g.pressed && now - g.lastEventAt >= hub.heldLift) g.pressed = false;
    if (admitGesture(g, action, seq, now) != GestureVerdict::play) return;
    recordPlayed(g, px, py, now);
    if (action == "down") {
      hub.downX = dx;
      hub.downY = dy;
      hub.dnMoved = false;
    } else if (action == "move") {
      hub.dnMoved = true;
    }
    if (action != "up") return;
    downX = hub.downX;
    downY = hub.downY;
    moved = hub.dnMoved;
  }
  finishGesture(downX, downY, moved, px, py, wp, hp);
}

std::function<Reply(const HttpRequest&)> inputHandler(Hub& hub, int wp, int hp) {
  return [&hub, wp, hp](const HttpRequest& req) { return handle(hub, req, wp, hp); };
}

}  // namespace vistrel
