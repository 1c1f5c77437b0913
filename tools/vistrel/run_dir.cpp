#include "run_dir.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

std::string tempRoot() {
  const char* t = std::getenv("TMPDIR");
  if (t == nullptr || *t == '\0') return "/tmp";
  std::string root = t;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

Result<std::string> runDir() {
  static std::once_flag once;
  static Result<std::string> dir = fail("run folder not made");
  std::call_once(once, [] {
    std::string tmpl = tempRoot() + "/vistrel-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkdtemp makes the folder with mode 0700 and a name nobody could have chosen before.
    if (::mkdtemp(buf.data()) == nullptr)
      dir = fail(fmt::format("mkdtemp {}: {}", tmpl, std::strerror(errno)));
    else
      dir = std::string(buf.data());
  });
  return dir;
}
