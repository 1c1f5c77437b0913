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

}  // namespace lenstrap
