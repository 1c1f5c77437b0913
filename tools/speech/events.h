// murmelo's output: one compact JSON object per line on standard output (`emit`), the error-and-
// exit routine `exitWithError`, the exit statuses and the usage line. Every call here is safe from
// any thread: a line is written whole under one lock and flushed at once, and the calls that end
// the process hold that lock until the process is gone, so no line can follow the last one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace murmelo {

// Exit statuses of the whole program.
inline constexpr int exitOk = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// Written byte for byte to standard error for a usage error.
inline constexpr std::string_view usageLine =
    "usage: murmelo status | request mic|speech | listen [--file f] | speak [--out f] | "
    "--version\n";

// One value of an event: a string, a signed integer or a boolean. The constructors are explicit
// about their kinds so that a string literal never turns into a boolean.
class Value {
 public:
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  const std::variant<std::string, std::int64_t, bool>& get() const { return v_; }

 private:
  std::variant<std::string, std::int64_t, bool> v_;
};

// A flat event; every event has the key "type". Keys are written in the order given.
using Event = std::vector<std::pair<std::string, Value>>;

// The event as one compact JSON line with its line feed: UTF-8 kept as it is, every "/" written as
// "\/", control characters escaped, every byte that is not well-formed UTF-8 written as U+FFFD.
std::string eventLine(const Event& event);

// Where events go: a stream written whole line by line under one lock. The process's own writer
// (standard output) is `events()`; tests make their own.
class EventWriter {
 public:
  explicit EventWriter(std::FILE* out) : out_(out) {}
  // Writes the event's line and flushes.
  void emit(const Event& event);
  // Writes the events, then ends the process with `status` while still holding the lock.
  [[noreturn]] void emitAndExit(std::initializer_list<Event> last, int status);

 private:
  void writeLocked(const Event& event);
  std::FILE* out_;
  std::mutex mu_;
};

EventWriter& events();

// Writes one event to standard output.
void emit(const Event& event);

// Writes the event and ends the process with `status`: for "done" and the status record.
[[noreturn]] void emitAndExit(const Event& event, int status);

// Writes {"type":"error","code":code,"message":message} and {"type":"end"}, then exits: 0 for
// "no-speech", else 1. Never returns.
[[noreturn]] void exitWithError(std::string_view code, std::string_view message);

// Ends the process at once with `status`, after any line being written; for paths that have
// already written their last event.
[[noreturn]] void exitProcess(int status);

// The usage line on standard error, then exit 2; nothing on standard output.
[[noreturn]] void usageExit();

}  // namespace murmelo
