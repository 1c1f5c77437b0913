// Small text helpers every program needs: ASCII white-space trimming and case folding.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// `s` without leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string trimSpace(std::string_view s);

// `s` with ASCII letters in lower case; other bytes unchanged.
std::string lower(std::string_view s);

}  // namespace base
