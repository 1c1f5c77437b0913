// Small file-system helpers for devsim's device folders: the tail of a file, atomic replacement,
// single-write line appends and an advisory lock held for the life of a FileLock (whole reads,
// exact writes and the error type come from pkg/base). All calls block the calling thread; none
// keeps state between calls.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace devsim {

// The last `maxBytes` bytes of the file (all of it when shorter); empty when it does not exist.
std::string readTail(const std::string& path, std::size_t maxBytes);
// Replaces the file by writing a temporary file beside it and renaming it over the old one, so a
// reader sees either the old or the new content, never a mix.
base::Result<> writeFileAtomic(const std::string& path, const std::string& content);
// Appends `line` and a newline with one write on an O_APPEND descriptor, so concurrent writers'
// lines never interleave.
base::Result<> appendLine(const std::string& path, const std::string& line);

// An exclusive flock on a lock file, released when the object goes out of scope.
class FileLock {
 public:
  static base::Result<FileLock> acquire(const std::string& path);
  FileLock(FileLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace devsim
