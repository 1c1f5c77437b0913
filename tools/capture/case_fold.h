// Letter case that does not matter when lenstrap matches an application's name to the one asked
// for. Pure; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace lenstrap {

// `s` with Unicode's simple case folding applied to each character, so that two names that
// differ only in letter case ("CAF\u00c9", "caf\u00e9"; "\u1e9e", "\u00df") fold to the same text.
// Folding never changes a text's number of characters ("\u00df" stays, as is not "ss"); bytes
// that are not UTF-8 are kept as they are.
std::string caseFolded(std::string_view s);

}  // namespace lenstrap
