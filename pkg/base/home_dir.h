// The user's home directory as the tools a program runs would see it. Reads the environment and
// the password database; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace base {

// $HOME when set and not empty, else the password database's entry for this user; `fallback`
// when neither knows.
std::string homeDir(std::string_view fallback = {});

}  // namespace base
