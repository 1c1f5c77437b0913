// Frame files on Linux. The page cache of a regular file holds large folios, which sendfile
// takes a few at a time; the shmem behind a memfd holds single pages on most systems
// (transparent huge pages for shmem are off by default), and looking each one up was the largest
// single cost of serving /frame. So a frame goes into an unnamed file (O_TMPFILE) under the
// temporary folder, which nobody can open by name, and the descriptor kept is a read-only one
// reopened from it. Where the folder takes no such file, a sealed memfd holds it instead.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "base/io.h"
#include "vistrel/http/body_file.h"
#include "vistrel/run/run_dir.h"

namespace vistrel {

namespace {

// Owns a descriptor until it is handed on.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::shared_ptr<const BodyFile> unnamedFile(const std::string& bytes) {
  Fd rw{::open(tempRoot().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
  if (rw.fd < 0 || !base::writeAll(rw.fd, bytes, "frame file")) return nullptr;
  // Written once; what is kept cannot write, so a reply still sending it never sees it change.
  const std::string self = "/proc/self/fd/" + std::to_string(rw.fd);
  Fd ro{::open(self.c_str(), O_RDONLY | O_CLOEXEC)};
  if (ro.fd < 0) return nullptr;
  return std::make_shared<const BodyFile>(ro.release(), bytes.size());
}

std::shared_ptr<const BodyFile> sealedMemfd(const std::string& bytes) {
  int fd = ::memfd_create("vistrel-body", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<const BodyFile>(fd, bytes.size());
  // Sealed, the file can no longer change under a response that is still sending it.
  if (!base::writeAll(fd, bytes, "frame file") ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return nullptr;
  return file;
}

}  // namespace

std::shared_ptr<const BodyFile> makeBodyFile(const std::string& bytes) {
  if (auto file = unnamedFile(bytes)) return file;
  return sealedMemfd(bytes);
}

}  // namespace vistrel
