// murmelo's output: one compact JSON object per line on standard output (`emit`). Every call here
// is safe from any thread: a line is written whole under one lock and flushed at once, and the last
// lines of the process (`emitLast`, which process_exit.h calls before it ends the process) keep
// that lock for good, so no line can follow them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace murmelo {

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
  // Writes the events and keeps the lock for good: every later call waits for ever, so these are
  // the last lines. For the end of the process, which must follow at once.
  void emitLast(std::initializer_list<Event> last);
  // Takes the lock for good, after the line being written, if any, is out: every later call waits
  // for ever. For last lines written some other way (a crash handler's bytes), which must not be
  // followed or split by an event of another thread.
  void holdForGood();

 private:
  void writeLocked(const Event& event);
  std::FILE* out_;
  std::mutex mu_;
};

EventWriter& events();

// Writes one event to standard output.
void emit(const Event& event);

}  // namespace murmelo
