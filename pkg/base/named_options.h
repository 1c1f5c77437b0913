// Options read by name from a program's argument list, as lenstrap and murmelo take theirs. An
// option is an argument equal to its name; its value is the argument after it, as text or as
// one of parse.h's signed numbers. Nothing is refused here: what a program does with an option
// that is missing or unreadable is its own rule. Pure; safe from any thread.
#pragma once

#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/parse.h"

namespace base {

// A program's arguments seen as a table of named options. It only views the list, which must
// outlive it.
class NamedOptions {
 public:
  explicit NamedOptions(std::span<const std::string> args) : args_(args) {}

  // The argument after the first one equal to `name`, taken as it stands even when it looks like
  // an option ("--device --fps" gives "--fps"); none when `name` is absent or the last argument.
  // Every argument is searched, the program path too.
  std::optional<std::string> value(std::string_view name) const;
  // The same, or `fallback` when there is none.
  std::string value(std::string_view name, std::string_view fallback) const;
  // Whether some argument equals `name` exactly, even one that is another option's value.
  bool has(std::string_view name) const;

  // The value as a `parseSignedInt` or `parseSignedReal` number; none when it is absent or is
  // not one.
  template <std::integral T>
  std::optional<T> integer(std::string_view name) const {
    auto v = value(name);
    return v ? parseSignedInt<T>(*v) : std::nullopt;
  }
  std::optional<double> real(std::string_view name) const;

 private:
  std::span<const std::string> args_;
};

}  // namespace base
