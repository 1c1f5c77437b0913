#include "vistrel/run/run_dir.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/io.h"

namespace vistrel {

namespace {

// The process-wide folder: its path once made, and whether the server has removed it for good.
struct RunDir {
  std::mutex mu;
  std::string path;
  bool removed = false;
};

RunDir& state() {
  static RunDir d;
  return d;
}

}  // namespace

std::string tempRoot() {
  std::string root = base::envOr("TMPDIR");
  if (root.empty()) return "/tmp";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

base::Result<std::string> runDir() {
  RunDir& d = state();
  std::lock_guard lock(d.mu);
  if (d.removed) return base::fail("run folder removed: the server is stopping");
  if (!d.path.empty()) return d.path;
  std::string tmpl = tempRoot() + "/vistrel-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp makes the folder with mode 0700 and a name nobody could have chosen before.
  if (::mkdtemp(buf.data()) == nullptr) return base::sysFail("mkdtemp", tmpl, errno);
  d.path = buf.data();
  return d.path;
}

void removeRunDir() {
  RunDir& d = state();
  std::lock_guard lock(d.mu);
  d.removed = true;
  if (d.path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(d.path, ignored);  // never follows the links inside
}

}  // namespace vistrel
