#include "base/file_time.h"

#include <sys/stat.h>

namespace base {

namespace {

// POSIX names the modification time st_mtim, macOS st_mtimespec; the record says which it has,
// so one portable body serves both.
template <class Stat>
const timespec& modificationTime(const Stat& st) {
  if constexpr (requires { st.st_mtimespec; })
    return st.st_mtimespec;
  else
    return st.st_mtim;
}

}  // namespace

std::optional<std::int64_t> modifiedNs(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const timespec& t = modificationTime(st);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace base
