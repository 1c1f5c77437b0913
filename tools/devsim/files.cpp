#include "devsim/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/core.h>

#include "base/io.h"
#include "proc/proc.h"

namespace devsim {

using base::sysError;
using base::sysFail;

std::string readTail(const std::string& path, std::size_t maxBytes) {
  proc::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return {};
  auto size = static_cast<std::size_t>(st.st_size);
  std::size_t start = size > maxBytes ? size - maxBytes : 0;
  std::string out(size - start, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n =
        ::pread(fd.get(), out.data() + got, out.size() - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

base::Result<> writeFileAtomic(const std::string& path, const std::string& content) {
  std::string tmp = fmt::format("{}.tmp-{}", path, ::getpid());
  {
    proc::Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return sysFail("open", tmp, errno);
    if (auto r = base::writeAll(fd.get(), content, tmp); !r) {
      ::unlink(tmp.c_str());
      return r;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    base::Error e = sysError("rename", tmp, errno);
    ::unlink(tmp.c_str());
    return std::unexpected(e);
  }
  return {};
}

base::Result<> appendLine(const std::string& path, const std::string& line) {
  proc::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return sysFail("open", path, errno);
  std::string data = line + "\n";
  return base::writeAll(fd.get(), data, path);
}

base::Result<FileLock> FileLock::acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return sysFail("open", path, errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    base::Error e = sysError("flock", path, errno);
    ::close(fd);
    return std::unexpected(e);
  }
  return FileLock(fd);
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

}  // namespace devsim
