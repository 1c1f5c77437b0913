// lenstrap: captures one window as length-prefixed JPEG frames on standard output, or with
// "--list" prints the on-screen windows as JSON. Start-up runs in this order: the settings,
// the window system (its exits stand for the operating-system test), then listing or capture.
#include "list.h"
#include "log.h"
#include "settings.h"
#include "start.h"
#include "stream.h"
#include "windows.h"

using namespace lenstrap;

int main(int argc, char** argv) {
  const Args args(argv, argv + argc);
  setSettings(parseSettings(args));
  auto system = openWindowSystem();
  if (!system) exitWith(system.error().status, system.error().message);
  if (has(args, "--list")) listWindowsCG(**system);
  auto platform = openCapturePlatform();
  if (!platform) exitWith(kExitUnsupported, "sck: " + platform.error().message);
  runCapture(settings(), **system, **platform);
}
