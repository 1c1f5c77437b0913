// The /input endpoint: one JSON object per request naming an action (tap, swipe, text, button,
// rotate, or one event of a finger gesture: down, move, up). Points arrive normalised to the
// picture the client shows and are mapped through the orientation to whole device points; the
// action becomes an idb command, a line to the live-drag script, or a simulator rotation.
//
// The handler blocks while idb runs (each command has a 10-second deadline; "recents" runs two in
// turn) and while the simulator is rotated, so it is registered as a blocking route. Requests may
// run on many threads at once; nothing orders them against each other. The hub is borrowed and
// must outlive the handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http.h"
#include "hub.h"

// The request body. Members that are missing or JSON null keep their zero value.
struct inputMsg {
  std::string Action;  // compared exactly, letter case included
  double X = 0;        // normalised point (0..1, origin top-left)
  double Y = 0;
  double X2 = 0;       // a swipe's normalised end point
  double Y2 = 0;
  std::string Text;    // text to type
  std::string Button;  // hardware button name
};

// Decodes the first JSON value of the body. Empty when the body is empty or not JSON, the value is
// not an object, or a known member has the wrong type (numbers must be numbers, texts texts).
// Unknown members are ignored.
std::optional<inputMsg> decodeInputMsg(std::string_view body);

// extent × d cut toward zero to whole points; values beyond the 64-bit range saturate.
long toPoints(int extent, double d);

// Whether the request may act on the simulator: it carries no Origin header, or its Origin names
// the same host and port as its Host header (the page's own requests). Guards against a page of
// another site, open in the same browser, posting to /input.
bool sameOrigin(const HttpRequest& req);

// One gesture event ("down", "move", "up") at the device-normalised point (dx, dy) on a device of
// wp × hp points: handed to live drag when that is available; otherwise remembered, and on "up"
// played as one tap (no move since the down) or one swipe from the down point. Blocks while idb
// runs.
void streamTouch(Hub& hub, const std::string& action, double dx, double dy, int wp, int hp);

// The /input handler for a device of wp × hp points. Answers 204 (and nudges the screenshot
// workers) once the action is done, whether or not idb succeeded; 400 "bad json" for an
// undecodable body; 403 for a cross-origin request; 500 when the rotation failed.
std::function<Reply(const HttpRequest&)> inputHandler(Hub& hub, int wp, int hp);
