// xcrun: finds and runs the one developer tool devsim has, simctl.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/io.h"
#include "devsim/log.h"
#include "devsim/tools.h"
#include "proc/proc.h"

namespace devsim {

namespace {

namespace fs = std::filesystem;

// The simctl beside the xcrun that was run: the folder of argv[0] (found in PATH when it is a
// bare name), else the devsim-tools folder beside the devsim binary that argv[0] leads to
// through its links.
std::string simctlPath(const std::string& argv0) {
  std::string self = proc::lookPath(argv0, base::envOr("PATH"));
  if (self.empty()) return {};
  std::error_code ec;
  fs::path candidate = fs::absolute(fs::path(self).parent_path() / "simctl", ec);
  if (!ec && base::exists(candidate.string())) return candidate.lexically_normal().string();
  fs::path exe = fs::canonical(self, ec);
  if (ec) return {};
  candidate = exe.parent_path() / "devsim-tools" / "simctl";
  if (base::exists(candidate.string())) return candidate.string();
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
    base::writeLog(kXcrunErrorLog,
                   "unable to find utility \"" + args[1] + "\", not a developer tool or in PATH");
    return 72;
  }
  if (!args.empty() && args[0] == "simctl") return simctlMain(Args(args.begin() + 1, args.end()));
  base::writeLog(kXcrunErrorLog, "devsim's xcrun knows only \"-f simctl\" and \"simctl ...\"");
  return 1;
}

}  // namespace devsim
