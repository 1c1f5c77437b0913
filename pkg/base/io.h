// Exact reads and writes on descriptors, across short transfers and interrupted calls, and the
// environment and file-system lookups every program makes. Calls block; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// Writes all of `data` to `fd`; the error names `what` ("write standard output: Broken pipe").
// A non-blocking descriptor that is full is waited on until it takes more, not reported.
Result<> writeAll(int fd, std::string_view data, std::string_view what);

// Writes all of `data` to the non-blocking `fd`, waiting at most `timeout` in all for it to take
// more; fails with code ETIMEDOUT ("write what: Connection timed out") when it has not taken
// everything by then, the rest unwritten. A pipe takes up to PIPE_BUF bytes (at least 512) whole
// or not at all, so such a write never leaves part of itself behind.
Result<> writeAllWithin(int fd, std::string_view data, std::chrono::milliseconds timeout,
                        std::string_view what);

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so that no file or
// socket the program opens later takes a standard stream's number (frames or events written
// into it). Call first thing in main, before anything opens a descriptor.
Result<> openStandardStreams();

// Reads exactly `n` bytes into `buf`. Returns false at a clean end of input before the first
// byte; an end of input inside the `n` bytes is an error ("read what: unexpected end of input").
Result<bool> readExact(int fd, void* buf, std::size_t n, std::string_view what);

// The whole content of the file at `path`.
Result<std::string> readFile(const std::string& path);

// The variable's value, or `fallback` when it is unset (an empty value counts as set).
std::string envOr(const char* name, std::string_view fallback = {});

// Whether anything (a file, a folder, a link's target) exists at `path`.
bool exists(const std::string& path);

}  // namespace base
