// The values the /input endpoint's device controls take from a client, and their checks: the
// named keys with their HID usage codes, the hardware buttons by the names idb gives them, a URL
// to open on the device, an appearance and a text for the device's pasteboard. Pure functions;
// any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

// The HID usage code (keyboard page) of a named key: "return" 40, "escape" 41, "delete" 42,
// "tab" 43, "space" 44, "right" 79, "left" 80, "down" 81, "up" 82. None for any other name
// (letter case counts, as for actions).
std::optional<int> hidKeyCode(std::string_view name);

// The names "key" takes, for a refusal's message: "return, delete, ...".
std::string keyNames();

// The same names, one each.
std::vector<std::string> keyNameList();

// idb's name of a hardware button: "side" is SIDE_BUTTON, "apple_pay" APPLE_PAY; any other
// name in upper case ("lock" LOCK, "siri" SIRI, "home" HOME). Letter case is ignored.
std::string idbButtonName(std::string_view name);

// The longest URL opened on the device, in bytes.
constexpr std::size_t kMaxUrlBytes = 2 * 1024;

// Why the URL may not be opened ("url must be absolute (scheme:...)"), or none when it may: an
// absolute URL (a scheme of a letter followed by letters, digits, "+", "-" or ".", a colon, and
// more after it), at most kMaxUrlBytes, with no control character (C0, DEL, or C1 in UTF-8).
std::optional<std::string> urlProblem(std::string_view url);

// "light" or "dark", exactly.
bool validAppearance(std::string_view mode);

}  // namespace vistrel
