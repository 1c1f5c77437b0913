// The device controls that go through simctl rather than idb: opening a URL on the device, its
// light or dark appearance, and its pasteboard. Each runs simctl for the -udid device to its end
// under a 10-second deadline and blocks while it runs; a failure is logged ("simctl [...]
// failed: ..."), not returned, as idb's commands are. Callable from any thread. The values are
// checked by the caller (controls.h); they reach simctl as single arguments or as its standard
// input, never through a shell.
#pragma once

#include <string>

namespace vistrel {

// simctl openurl <udid> <url>
void openUrl(const std::string& url);

// simctl ui <udid> appearance <mode>
void setAppearance(const std::string& mode);

// simctl pbcopy <udid>, with the text as its standard input.
void pasteText(const std::string& text);

}  // namespace vistrel
