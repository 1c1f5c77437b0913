#include "base/error.h"
#include "base/io.h"
#include "base/parse.h"
#include "base/text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale.h>
#ifdef __APPLE__
#include <xlocale.h>
#endif

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace base {

Error sysError(std::string_view op, std::string_view what, int err) {
  std::string m(op);
  if (!what.empty()) m.append(" ").append(what);
  m.append(": ").append(std::strerror(err));
  return Error{std::move(m), err};
}

std::string trimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\n\v\f\r";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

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

Result<> openStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open returns the lowest free number, which is this one.
    int got = ::open("/dev/null", O_RDWR);
    if (got < 0) return sysFail("open", "/dev/null", errno);
    if (got != fd) {
      ::close(got);
      return fail("open /dev/null: took descriptor " + std::to_string(got) + " instead of " + std::to_string(fd));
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
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<double> parseReal(std::string_view s) {
  // strtod skips leading white space and takes a '+'; a whole-string number has neither.
  if (s.empty() || s.front() == '+' || std::string_view(" \t\n\v\f\r").find(s.front()) != std::string_view::npos)
    return std::nullopt;
  std::string text(s);
  // strtod follows LC_NUMERIC; a program that set a locale for its own output must still read
  // "0.5" as a half.
  locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return std::nullopt;
  locale_t old = ::uselocale(c);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  ::uselocale(old);
  ::freelocale(c);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

}  // namespace base
