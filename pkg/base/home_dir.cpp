#include "base/home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/io.h"

namespace base {

std::string homeDir(std::string_view fallback) {
  if (std::string home = envOr("HOME"); !home.empty()) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return std::string(fallback);
}

}  // namespace base
