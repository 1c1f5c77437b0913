// lenstrap: captures one window as length-prefixed JPEG frames on standard output, or with
// "--list" prints the on-screen windows as JSON. Start-up runs in this order: the settings,
// the window system (its exits stand for the operating-system test), then listing or capture.
#include <cstdlib>
#include <future>
#include <string>

#include "list.h"
#include "log.h"
#include "select.h"
#include "settings.h"
#include "windows.h"

namespace {

using namespace lenstrap;

// Until the capture stream is built in, capture mode runs the selection once and reports its
// choice; exits are those of the first query of a capture.
[[noreturn]] void selectOnce(WindowSystem& system) {
  system.shareableContent([&](ContentAnswer answer) {
    if (!answer)
      exitWith(kExitNoContent, "sck: no shareable content \xE2\x80\x94 grant Screen Recording "
                               "permission. (" + answer.error() + ")");
    Selection s = pickWindow(*answer, settings(), system);
    if (!s.window) exitWith(kExitNoWindow, "sck: " + s.message);
    const Window& w = *s.window;
    exitWith(kExitFailed, "sck: capture is not built yet; chosen: \"" + w.title.value_or("?") +
                              "\" (window " + std::to_string(w.windowID) + ", " +
                              (w.owningApplication ? w.owningApplication->applicationName : "?") +
                              ")");
  });
  // The answer may come later on a platform thread (macOS); its handler ends the process.
  std::promise<void>().get_future().wait();
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const Args args(argv, argv + argc);
  setSettings(parseSettings(args));
  auto system = openWindowSystem();
  if (!system) exitWith(system.error().status, system.error().message);
  if (has(args, "--list")) listWindows(**system);
  selectOnce(**system);
}
