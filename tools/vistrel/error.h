// Failures as values: every operation that can fail returns Result<T>, whose error carries a
// message naming the operation and the system's reason ("open /tmp/x: Permission denied").
#pragma once

#include <expected>
#include <string>
#include <utility>

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}
