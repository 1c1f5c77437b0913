#include "speech/speak/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace murmelo {
namespace {

// The file a link names, or the path itself when it is no link or its target cannot be found.
std::string followed(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// A name beside `path` that nothing has yet: a hidden one with a random part, ending in the
// path's own extension, which says what kind of audio file to write.
std::string besideName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::random_device random;
  for (;;) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "-%08x", static_cast<unsigned>(random()));
    std::string candidate = dir + "." + name + tag + ext;
    struct stat st{};
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
  }
}

}  // namespace

FileReplacement::FileReplacement(std::string path) : shown_(std::move(path)) {
  final_ = followed(shown_);
  struct stat st{};
  const bool inPlace = ::stat(final_.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  write_ = inPlace ? final_ : besideName(final_);
}

base::Result<> FileReplacement::commit() {
  if (!beside() || done_) return {};
  struct stat old{};
  if (::stat(final_.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::chmod(write_.c_str(), old.st_mode & 07777);
  if (std::rename(write_.c_str(), final_.c_str()) != 0) {
    const int err = errno;
    abandon();
    return base::sysFail("replace", shown_, err);
  }
  done_ = true;
  return {};
}

void FileReplacement::abandon() {
  if (!beside() || done_) return;
  ::unlink(write_.c_str());
  done_ = true;
}

}  // namespace murmelo
