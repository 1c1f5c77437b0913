// Small file-system helpers for devsim's device folders: whole-file reads, atomic replacement,
// single-write line appends and an advisory lock held for the life of a FileLock. All calls block
// the calling thread; none keeps state between calls.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace devsim {

struct Error {
  std::string message;  // "open /x/state.json: No such file or directory"
  int code = 0;         // the errno value, for failures of system calls
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

// "<what> <path>: <strerror(errno)>", for the error of the system call just made.
Error sysError(const std::string& what, const std::string& path);

// Writes all of `data`, retrying short writes.
Result<> writeAll(int fd, std::string_view data, const std::string& what);
Result<std::string> readFile(const std::string& path);
// The last `maxBytes` bytes of the file (all of it when shorter); empty when it does not exist.
std::string readTail(const std::string& path, std::size_t maxBytes);
// Replaces the file by writing a temporary file beside it and renaming it over the old one, so a
// reader sees either the old or the new content, never a mix.
Result<> writeFileAtomic(const std::string& path, const std::string& content);
// Appends `line` and a newline with one write on an O_APPEND descriptor, so concurrent writers'
// lines never interleave.
Result<> appendLine(const std::string& path, const std::string& line);
bool exists(const std::string& path);

// An exclusive flock on a lock file, released when the object goes out of scope.
class FileLock {
 public:
  static Result<FileLock> acquire(const std::string& path);
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace devsim
