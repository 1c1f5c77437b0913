// devsim: a stand-in for the simulator toolchain (xcrun, simctl, idb, idb_companion and the
// Simulator's window) that keeps a small simulated device in a folder of its own.
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "base/base_name.h"
#include "devsim/log.h"
#include "devsim/tools.h"
#ifdef DEVSIM_X11
#include "devsim/window_x11.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: devsim <command> [args...]\n"
    "  create [--udid U] [--name N]      make a device (idempotent); prints its UDID\n"
    "  boot [--background] [UDID]        run the device (its PurpleWorkspacePort) until SIGTERM\n"
    "  set [UDID] key=value...           edit the state: clock=frozen|running, time=HH:MM:SS,\n"
    "                                    orientation=1|4, text=T, home_presses=N,\n"
    "                                    idb_fail_with=T, idb_fail_count=N, idb_hang=true|false\n"
    "  state [UDID]                      print the device's state.json\n"
    "  reset [UDID]                      default state, empty input logs\n"
#ifdef DEVSIM_X11
    "  window [UDID] [--class C] [--title T] [--latin1-title T] [--size WxH] [--fps N]\n"
    "         [--no-pid] [--app-id ID] [--type T] [--override-redirect] [--repaint]\n"
    "                                    show the screen in an X11 \"Simulator\" window until\n"
    "                                    killed or the device is removed; prints the window id\n"
#endif
    "  xcrun|simctl|idb|idb_companion ...                  run that tool";

int runTool(const std::string& name, const std::string& argv0, const devsim::Args& args) {
  using Entry = std::function<int(const devsim::Args&)>;
  const std::map<std::string, Entry> tools = {
      {"xcrun", [&](const devsim::Args& a) { return devsim::xcrunMain(argv0, a); }},
      {"simctl", devsim::simctlMain},
      {"idb", devsim::idbMain},
      {"idb_companion", devsim::companionMain},
      {"boot", devsim::bootMain},
      {"create", devsim::createMain},
      {"set", devsim::setMain},
      {"state", devsim::stateMain},
      {"reset", devsim::resetMain},
#ifdef DEVSIM_X11
      {"window", devsim::windowMain},
#endif
  };
  auto it = tools.find(name);
  if (it == tools.end()) {
    base::writeLog(devsim::kDevsimLog, "unknown command \"" + name + "\"\n" + kUsage);
    return 2;
  }
  return it->second(args);
}

}  // namespace

int main(int argc, char** argv) {
  std::string argv0 = argc > 0 ? argv[0] : "devsim";
  devsim::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // A program path that is empty or ends in "/" names no tool, not the folder before the "/".
  std::string name = argv0.empty() || argv0.ends_with('/') ? "" : base::baseName(argv0);
  if (name != "devsim") return runTool(name, argv0, args);
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    if (!args.empty()) {
      std::printf("%s\n", kUsage);
      return 0;
    }
    base::writeLog(devsim::kPlainLog, kUsage);
    return 2;
  }
  std::string tool = args[0];
  args.erase(args.begin());
  return runTool(tool, argv0, args);
}
