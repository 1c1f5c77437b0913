// Text conversions for window titles read from the window server, so that every title lenstrap
// logs or lists is valid UTF-8. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace lenstrap {

// `s` with every byte sequence that is not UTF-8 replaced by U+FFFD (one per maximal invalid
// subpart, as the Unicode standard recommends).
std::string validUTF8(std::string_view s);
// ISO 8859-1 text (X11's STRING type) in UTF-8.
std::string latin1ToUTF8(std::string_view s);
// `s` with Unicode's simple case folding applied to each character, so that two names that
// differ only in letter case ("CAF\u00c9", "caf\u00e9"; "\u1e9e", "\u00df") fold to the same text.
// Folding never changes a text's number of characters ("\u00df" stays, as is not "ss"); bytes
// that are not UTF-8 are kept as they are.
std::string caseFolded(std::string_view s);
// `s` as a diagnostic may show it: valid UTF-8 (as validUTF8) on one line, every control
// character (C0, DEL, C1) escaped as JSON writes it ("\n", "\u001b", "\u009b"), so that a title
// or an argument can neither start a line of its own nor steer the terminal.
std::string displayText(std::string_view s);

}  // namespace lenstrap
