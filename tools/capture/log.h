// lenstrap's diagnostics, through the shared logger (logger.h): every message goes to standard
// error as one line in one write, so lines from different threads never interleave; standard
// output carries data only. Titles and arguments inside a message are shown as displayText
// (utf8.h) shows them: they cannot forge a line or reach the terminal as control sequences.
// Callable from any thread; blocks only on the write.
#pragma once

#include <string_view>

namespace lenstrap {

// Exit statuses, each with the message logged before it.
inline constexpr int kExitListed = 0;
inline constexpr int kExitFailed = 1;     // list or frame not written, or the stream stopped
inline constexpr int kExitNoContent = 2;  // no shareable content (X11: no display)
inline constexpr int kExitNoWindow = 3;   // nothing selected and no retry left
inline constexpr int kExitAddOutput = 4;
inline constexpr int kExitStartCapture = 5;
inline constexpr int kExitUnsupported = 6;  // macOS older than 12.3; X11 without Composite

void log(std::string_view message);

// Logs `message` (when not empty) and ends the process at once with `status`. Static
// destructors do not run, so threads still working cannot meet torn-down objects; standard
// output is never buffered here, so nothing written is lost.
[[noreturn]] void exitWith(int status, std::string_view message);

}  // namespace lenstrap
