// Sealed in-memory files (memfd), which only Linux has.
#include <fcntl.h>
#include <sys/mman.h>

#include "body_file.h"
#include "io.h"

std::shared_ptr<const BodyFile> makeBodyFile(const std::string& bytes) {
  int fd = ::memfd_create("vistrel-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<const BodyFile>(fd, bytes.size());
  // Sealed, the file can no longer change under a response that is still sending it.
  if (!base::writeAll(fd, bytes, "frame file") ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return nullptr;
  return file;
}
