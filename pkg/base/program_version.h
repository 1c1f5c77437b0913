// What each program's version flag prints ("vistrel 0.1.0"), and the exit that follows it. Called
// on the main thread first thing at start-up: nothing here starts a thread or opens the display,
// the sound system or a model.
#pragma once

#include <string>
#include <string_view>

namespace base {

// "<program> <version>\n", with the project's one version (base/version.h).
std::string versionLine(std::string_view program);

// Writes versionLine(program) to standard output and ends the process without running exit
// handlers: status 0, or 1 when the line could not be written.
[[noreturn]] void exitWithVersion(std::string_view program);

}  // namespace base
