#include "base/io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace base {

Result<> writeAll(int fd, std::string_view data, std::string_view what) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return sysFail("write", what, errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<> writeAllWithin(int fd, std::string_view data, std::chrono::milliseconds timeout,
                        std::string_view what) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return sysFail("write", what, errno);
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return sysFail("write", what, ETIMEDOUT);
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return sysFail("write", what, errno);
  }
  return {};
}

Result<> openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number, which is this one.
    int got = ::open("/dev/null", O_RDWR);
    if (got < 0) return sysFail("open", "/dev/null", errno);
    if (got != fd) {
      ::close(got);
      return fail("open /dev/null: took descriptor " + std::to_string(got) + " instead of " +
                  std::to_string(fd));
    }
  }
  return {};
}

Result<bool> readExact(int fd, void* buf, std::size_t n, std::string_view what) {
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return sysFail("read", what, errno);
    }
    if (r == 0) {
      if (got == 0) return false;
      return fail("read " + std::string(what) + ": unexpected end of input");
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysFail("open", path, errno);
  std::string out;
  char chunk[65536];
  for (;;) {
    ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(fd);
      return sysFail("read", path, err);
    }
    if (r == 0) break;
    out.append(chunk, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return out;
}

std::string envOr(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(fallback);
}

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace base
