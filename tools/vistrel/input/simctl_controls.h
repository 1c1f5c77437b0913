// The device controls that go through simctl rather than idb: opening a URL on the device, its
// light or dark appearance, and its pasteboard. Each runs simctl for the -udid device to its end
// under a 10-second deadline and blocks while it runs; a failure is logged ("simctl [...]
// failed: ...") and its text returned, for callers that report it. Callable from any thread. The
// values are checked by the caller (controls.h); they reach simctl as single arguments or as its
// standard input, never through a shell.
#pragma once

#include <optional>
#include <string>

namespace vistrel {

// A command's failure, as it was logged; none when it ran to a clean end.
using CommandFailure = std::optional<std::string>;

// simctl openurl <udid> <url>
CommandFailure openUrl(const std::string& url);

// simctl ui <udid> appearance <mode>
CommandFailure setAppearance(const std::string& mode);

// simctl pbcopy <udid>, with the text as its standard input.
CommandFailure pasteText(const std::string& text);

}  // namespace vistrel
