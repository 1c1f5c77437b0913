// A reply body held in a file that cannot change, so the server can send it with sendfile: the
// kernel then hands the file's pages to the socket instead of copying the bytes out of our memory
// for every response. Used for frames, which many clients fetch unchanged. Linux only (an unnamed
// temporary file, or a sealed memfd); elsewhere makeBodyFile returns null and bodies are written
// from memory. Immutable once made; any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace vistrel {

class BodyFile {
 public:
  BodyFile(int fd, std::size_t size) : fd_(fd), size_(size) {}
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  ~BodyFile();

  int fd() const { return fd_; }
  std::size_t size() const { return size_; }

 private:
  int fd_;
  std::size_t size_;
};

// A file holding the bytes that cannot be written through, or null where that is not possible.
std::shared_ptr<const BodyFile> makeBodyFile(const std::string& bytes);

}  // namespace vistrel
