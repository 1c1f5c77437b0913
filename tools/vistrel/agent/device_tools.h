// The tools vistrel offers agents over MCP (mcp_server.h): seeing the device (screenshot,
// describe_ui) and acting on it (tap, tap_element, swipe, long_press, type_text, press_key,
// press_button, open_url, set_appearance, rotate). Every action goes through performInput, the
// same path and the same refusals as /input; a command that ran and failed (idb's or simctl's) is
// the tool's error result with the command's words, where /input only logs it. Points are those
// of the screen as the screenshot shows it: the device's size in points, turned with the device
// (in portrait, the points of the accessibility frames).
//
// The tools block while idb, simctl or the rotation runs; they may run on many threads at once.
// The hub is borrowed and must outlive them.
#pragma once

#include <string>
#include <vector>

#include "vistrel/agent/mcp_server.h"
#include "vistrel/hub/hub.h"

namespace vistrel {

// The tools for a device of wp × hp points (portrait, as devicePoints learnt them).
std::vector<Tool> deviceTools(Hub& hub, int wp, int hp);

// What initialize tells the agent about using them.
std::string deviceInstructions();

}  // namespace vistrel
