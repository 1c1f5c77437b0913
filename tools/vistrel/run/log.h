// vistrel's log, through the shared logger (logger.h): every line goes to standard error,
// prefixed with the local date and time ("2026/12/20 06:53:15 "), its message shown as
// base::displayText shows it (control characters and layout controls escaped, UTF-8 repaired).
// Lines are written whole with one write, so lines of concurrent threads never interleave. Callable
// from any thread; blocks only on the write to standard error.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vistrel {

void logLine(std::string_view message);

// A value for a log line, cut to `max` bytes (at a character boundary of UTF-8 text) and marked
// with how much was left out, so that a client's megabyte of text makes a readable line.
std::string clipped(std::string_view text, std::size_t max = 300);

template <class... Args>
void logf(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Logs the message and ends the process at once with exit status 1 (base::logAndExit: static
// destructors do not run, so threads still working meet no torn-down object).
[[noreturn]] void fatalLine(std::string_view message);

template <class... Args>
[[noreturn]] void fatalf(fmt::format_string<Args...> format, Args&&... args) {
  fatalLine(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace vistrel
