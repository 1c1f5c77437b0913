// Failures as values, shared by every program: an operation that can fail returns Result<T>,
// whose Error names the operation and the system's reason ("open /tmp/x: Permission denied").
// Header-only; safe from any thread.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

struct Error {
  std::string message;
  int code = 0;  // the errno behind the failure, when it came from the system; else 0
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code});
}

// "op what: reason" for a failed system call; `err` is the errno it left (read it before any
// other call can overwrite it).
Error sysError(std::string_view op, std::string_view what, int err);

inline std::unexpected<Error> sysFail(std::string_view op, std::string_view what, int err) {
  return std::unexpected<Error>(sysError(op, what, err));
}

}  // namespace base
