#include "body_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

BodyFile::~BodyFile() { ::close(fd_); }

#if defined(__linux__) && defined(MFD_ALLOW_SEALING)

namespace {

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::shared_ptr<const BodyFile> makeBodyFile(const std::string& bytes) {
  int fd = ::memfd_create("vistrel-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<const BodyFile>(fd, bytes.size());
  // Sealed, the file can no longer change under a response that is still sending it.
  if (!writeAll(fd, bytes) ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return nullptr;
  return file;
}

#else

std::shared_ptr<const BodyFile> makeBodyFile(const std::string&) { return nullptr; }

#endif
