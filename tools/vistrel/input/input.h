// The /input endpoint: one JSON object per request naming an action (tap, swipe, text, key,
// button, rotate, openurl, appearance, paste, or one event of a finger gesture: down, move, up).
// Points arrive normalised to the picture the client shows and are mapped through the
// orientation to whole device points; the action becomes an idb command, a simctl command, a
// line to the live-drag script, or a simulator rotation. performInput is the same work for
// another door (the MCP tools), with the same checks and refusals.
//
// The handler blocks while idb or simctl runs (each command has a 10-second deadline; "recents"
// runs two in turn) and while the simulator is rotated, so it is registered as a blocking route.
// Requests may run on many threads at once; nothing orders them against each other. The hub is
// borrowed and must outlive the handler.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vistrel/http/http.h"
#include "vistrel/hub/hub.h"

namespace vistrel {

// The request body. Members that are missing or JSON null keep their zero value.
struct inputMsg {
  std::string action;  // compared exactly, letter case included
  double x = 0;        // normalised point (0..1, origin top-left)
  double y = 0;
  double x2 = 0;  // a swipe's normalised end point
  double y2 = 0;
  std::string text;     // text to type, or to put on the pasteboard
  std::string button;   // hardware button name
  std::string key;      // a named key (controls.h)
  std::string url;      // a URL to open on the device
  std::string mode;     // "light" or "dark"
  double duration = 0;  // a tap held this many seconds (a long press); 0: a plain tap
  // A gesture event's number, when the client numbers them (rising with every event it sends),
  // so that events that come late or out of order can be told (gesture.h).
  std::optional<double> seq;
};

// Decodes the first JSON value of the body. Empty when the body is empty or not JSON, the value is
// not an object, or a known member has the wrong type (numbers must be numbers, texts texts).
// Unknown members are ignored.
std::optional<inputMsg> decodeInputMsg(std::string_view body);

// extent × d cut toward zero to whole points; values beyond the 64-bit range saturate.
long toPoints(int extent, double d);

// The longest text typed (or pasted) in one request, in bytes. It goes to idb as one argument, and
// systems limit one argument (Linux: 128 KiB) and all of them together (macOS: 1 MiB with the
// environment); typing is a key at a time, so a longer text is no real use either.
constexpr std::size_t kMaxTextBytes = 16 * 1024;

// How deeply arrays and objects may nest in a body. A message is one flat object; the limit keeps
// a body of brackets from building a huge tree before it can be refused.
constexpr int kMaxJsonDepth = 16;

// Whether no array or object in the body nests deeper than maxDepth (brackets inside strings do
// not count). Reads the text only; says nothing about its validity.
bool nestingWithin(std::string_view body, int maxDepth);

// The longest a tap may be held, in seconds: it must end well within idb's 10-second deadline.
constexpr double kMaxTapSeconds = 5;

// Why an input was not done: the status and plain message /input answers with.
struct InputRefusal {
  int status = 400;
  std::string message;
};

// What a done input's commands left: the failure of each idb or simctl command that did not end
// cleanly, as it was logged. /input answers 204 whatever they were; an agent's tool reports them.
using InputFailures = std::vector<std::string>;

// Checks the message and does what it asks, blocking while idb or simctl runs, then nudges the
// screenshot workers. A refusal (a bad value, a failed rotation) does nothing else.
std::expected<InputFailures, InputRefusal> performInput(Hub& hub, const inputMsg& m, int wp,
                                                        int hp);

// One gesture event ("down", "move", "up") at the device-normalised point (dx, dy) on a device of
// wp × hp points, numbered `seq` when the client numbers its events: handed to live drag when
// that is available; otherwise remembered, and on "up" played as one tap (no move since the down)
// or one swipe from the down point. Either way a move or a lift without a press, and a stale
// event, do nothing (gesture.h); without live drag, a press that has had no event for
// `hub.heldLift` is forgotten, as live drag lifts it. Blocks while idb runs.
void streamTouch(Hub& hub, const std::string& action, double dx, double dy, int wp, int hp,
                 std::optional<double> seq = std::nullopt);

// The /input handler for a device of wp × hp points (width × height, as devicePoints learnt them
// at start-up). Answers 204 (and nudges the screenshot workers) once the action is done, whether
// or not idb succeeded; 400 "bad json" for an undecodable body (or one nested deeper than
// kMaxJsonDepth); 400 for a text or button name with a NUL byte, an unknown key, an appearance
// other than light or dark, a URL that may not be opened (controls.h), or a tap's duration
// that is negative or beyond kMaxTapSeconds; 413 for a text or a paste longer than
// kMaxTextBytes; 403 for a request from another site (http_guard.h); 500 when the rotation
// failed.
std::function<Reply(const HttpRequest&)> inputHandler(Hub& hub, int wp, int hp);

}  // namespace vistrel
