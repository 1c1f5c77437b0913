// The process-wide face of the shim: the once-computed mirror, the environment that names it and
// the one restart of stale companions.
#include "xcshim/xcshim.h"

#include <mutex>
#include <sstream>

#include "base/text.h"
#include "proc/proc.h"
#include "xcshim/cache_dir.h"
#include "xcshim/path.h"

namespace xcshim {
namespace {

// The process-wide values of this unit: the mirror decided once per run, and the guards.
std::once_flag once;
std::string cached;
std::once_flag restartOnce;

using base::envOr;

// A command run in the server's own environment with its standard output collected.
proc::Command piped(std::string program, std::vector<std::string> args) {
  proc::Command command;
  command.program = std::move(program);
  command.args = std::move(args);
  command.out = proc::Stream::Pipe;
  return command;
}

// Standard output of a program run in the server's own environment; none when it fails.
std::optional<std::string> outputOf(const std::string& program, std::vector<std::string> args) {
  auto outcome = proc::run(piped(program, std::move(args)));
  if (!outcome || !outcome->ok()) return std::nullopt;
  return outcome->out;
}

bool companionStale(const std::string& pid, const std::string& dev) {
  auto outcome = proc::run(piped("ps", {"-Eww", "-o", "command=", "-p", pid}));
  if (!outcome || !outcome->ok()) return false;  // gone, or unknown: leave it be
  return outcome->out.find("DEVELOPER_DIR=" + dev) == std::string::npos;
}

}  // namespace

std::string cacheRoot() {
  std::string base = userCacheDir();
  if (base.empty()) base = envOr("TMPDIR");
  if (base.empty()) base = "/tmp";
  return joinPath({base, "halvex", "xcode-shim"});
}

std::string computeDeveloperDir() {
  std::string dev = envOr("DEVELOPER_DIR");
  if (dev.empty()) {
    auto out = outputOf("xcode-select", {"-p"});
    if (!out) return "";
    dev = base::trimSpace(*out);
  }
  auto built = Build(dev, cacheRoot());
  return built ? *built : "";
}

std::string DeveloperDir() {
  std::call_once(once, [] { cached = computeDeveloperDir(); });
  return cached;
}

std::vector<std::string> withDeveloperDir(std::vector<std::string> env, const std::string& dev) {
  if (dev.empty()) return env;
  std::erase_if(env, [](const std::string& e) { return e.starts_with("DEVELOPER_DIR="); });
  env.push_back("DEVELOPER_DIR=" + dev);
  return env;
}

std::vector<std::string> Env(std::optional<std::vector<std::string>> env) {
  return withDeveloperDir(env ? std::move(*env) : proc::currentEnv(), DeveloperDir());
}

bool MissingSimulatorKit(std::string_view output) {
  return output.find("SimulatorKit is required") != std::string_view::npos;
}

void restartStale(const std::string& idb, const std::string& dev) {
  if (dev.empty() || idb.empty()) return;
  // pgrep exits 1 when nothing matches; only its output counts.
  auto found = proc::run(piped("pgrep", {"-x", "idb_companion"}));
  if (!found) return;
  std::istringstream pids(found->out);
  bool stale = false;
  for (std::string pid; !stale && pids >> pid;) stale = companionStale(pid, dev);
  if (!stale) return;
  proc::Command kill;
  kill.program = idb;
  kill.args = {"kill"};
  kill.env = withDeveloperDir(proc::currentEnv(), dev);
  (void)proc::run(kill);
}

void RestartStaleCompanions(const std::string& idb) {
  std::call_once(restartOnce, [&] { restartStale(idb, DeveloperDir()); });
}

}  // namespace xcshim
