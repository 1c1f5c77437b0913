// xcrun: finds and runs the one developer tool devsim has, simctl.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files.h"
#include "proc.h"
#include "tools.h"

namespace devsim {

namespace {

namespace fs = std::filesystem;

// The running binary's own path, through the links it was called by.
std::string selfPath() {
#ifdef __linux__
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
#endif
  return {};
}

// The simctl beside the xcrun that was run: the folder of argv[0] (found in PATH when it is a
// bare name), else the devsim-tools folder beside the devsim binary.
std::string simctlPath(const std::string& argv0) {
  const char* path = std::getenv("PATH");
  std::string self = proc::lookPath(argv0, path ? path : "");
  std::error_code ec;
  if (!self.empty()) {
    fs::path candidate = fs::absolute(fs::path(self).parent_path() / "simctl", ec);
    if (!ec && exists(candidate.string())) return candidate.lexically_normal().string();
  }
  std::string exe = selfPath();
  if (!exe.empty()) {
    fs::path candidate = fs::path(exe).parent_path() / "devsim-tools" / "simctl";
    if (exists(candidate.string())) return candidate.string();
  }
  return {};
}

}  // namespace

int xcrunMain(const std::string& argv0, const Args& args) {
  if (args.size() == 2 && (args[0] == "-f" || args[0] == "--find")) {
    if (args[1] == "simctl") {
      std::string path = simctlPath(argv0);
      if (!path.empty()) {
        std::printf("%s\n", path.c_str());
        return 0;
      }
    }
    std::fprintf(stderr,
                 "xcrun: error: unable to find utility \"%s\", not a developer tool or in PATH\n",
                 args[1].c_str());
    return 72;
  }
  if (!args.empty() && args[0] == "simctl") return simctlMain(Args(args.begin() + 1, args.end()));
  std::fprintf(stderr, "xcrun: error: devsim's xcrun knows only \"-f simctl\" and \"simctl ...\"\n");
  return 1;
}

}  // namespace devsim
