// The logger every program writes its diagnostics with: each message is one line on standard
// error, written with one write, so that lines of concurrent threads never interleave; standard
// output stays the program's data. A program names its `LogFormat` once: a prefix, an optional
// local time stamp, and whether messages are shown as displayText shows them. Callable from any
// thread; blocks only on the write to standard error.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace base {

struct LogFormat {
  // Written before every message, after the time stamp ("devsim boot: ").
  std::string_view prefix = {};
  // The local date and time first ("2026/12/20 06:53:15 ").
  bool timeStamp = false;
  // The message as displayText (utf8.h) shows it, so that text from outside (a window's title,
  // an argument) can neither forge a line nor reach the terminal as control sequences.
  bool display = false;
};

// The line `writeLog` writes for `message` at `now`, its line feed included.
std::string logLine(const LogFormat& format, std::string_view message, std::time_t now);

// Writes the message's line to standard error. A line that cannot be written has nowhere else
// to go and is dropped.
void writeLog(const LogFormat& format, std::string_view message);

// Logs `message` (when it is not empty) and ends the process at once with `status`. Static
// destructors do not run, so threads still working cannot meet torn-down objects.
[[noreturn]] void logAndExit(const LogFormat& format, int status, std::string_view message);

}  // namespace base
