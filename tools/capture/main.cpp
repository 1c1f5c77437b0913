// lenstrap: captures one window as length-prefixed JPEG frames on standard output, or with
// "--list" prints the on-screen windows as JSON. Start-up runs in this order: the standard
// streams, "--version" and "--help", the settings, the window system (its exits stand for the
// operating-system test), then listing or capture.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/io.h"
#include "base/named_options.h"
#include "base/program_version.h"
#include "capture/list.h"
#include "capture/log.h"
#include "capture/settings.h"
#include "capture/start.h"
#include "capture/stream.h"
#include "capture/windows.h"

using namespace lenstrap;

namespace {

// Before anything opens a descriptor: a closed standard stream's number must not go to the
// window server's connection (frames or the listing would be written into it). Closed 0 and 2
// get the null device; a closed standard output gets it read-only, so that the first write
// fails as on a closed descriptor and ends the process with status 1.
void holdStandardStreams() {
  bool noOutput = ::fcntl(STDOUT_FILENO, F_GETFD) < 0 && errno == EBADF;
  if (auto r = base::openStandardStreams(); !r) exitWith(kExitFailed, "sck: " + r.error().message);
  if (!noOutput) return;
  int ro = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (ro < 0 || ::dup2(ro, STDOUT_FILENO) < 0)
    exitWith(kExitFailed, "sck: open /dev/null: cannot hold standard output");
  ::close(ro);
}

[[noreturn]] void exitWithUsage() {
  bool written = base::writeAll(STDERR_FILENO, usage(), "write standard error").has_value();
  std::_Exit(written ? EXIT_SUCCESS : kExitFailed);
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardStreams();
  const Args args(argv, argv + argc);
  // Answered before the window system is opened: they need no display.
  if (base::NamedOptions(args).has("--version")) base::exitWithVersion("lenstrap");
  if (base::NamedOptions(args).has("--help")) exitWithUsage();
  setSettings(parseSettings(args));
  auto system = openWindowSystem();
  if (!system) exitWith(system.error().status, system.error().message);
  if (base::NamedOptions(args).has("--list")) listWindowsCG(**system);
  auto platform = openCapturePlatform();
  if (!platform) exitWith(kExitUnsupported, "sck: " + platform.error().message);
  runCapture(settings(), **system, **platform);
}
