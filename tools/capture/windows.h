// The window records lenstrap works on and the small interface through which the platform
// supplies them: the window server's on-screen list (for the z-order and the listing) and the
// shareable-content answer (the windows that can be captured). Selection and listing are plain
// functions of these records (select.h, list.h); each platform fills them in its own file
// (windows_x11.cpp from the X server, windows_darwin.mm from ScreenCaptureKit and CoreGraphics).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace lenstrap {

// A rectangle in points, origin top-left (on X11 points are pixels).
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct OwningApp {
  std::string applicationName;   // macOS: the application's name; X11: WM_CLASS's class part
  std::string bundleIdentifier;  // macOS: the bundle id; X11: the declared application id
  bool operator==(const OwningApp&) const = default;
};

// One window of the shareable-content answer (an SCWindow on macOS).
struct Window {
  std::uint32_t windowID = 0;
  std::optional<std::string> title;  // valid UTF-8 when present
  std::int64_t windowLayer = 0;      // 0: an ordinary application window
  Rect frame;
  std::optional<OwningApp> owningApplication;
  // The platform's own object for the window (the SCWindow on macOS), so that capture uses the
  // window of the very answer the selection chose; null where the platform needs none.
  std::shared_ptr<const void> handle;
  bool operator==(const Window&) const = default;
};

// The windows that can be captured, in the order the platform lists them.
struct ShareableContent {
  std::vector<Window> windows;
};

// One entry of the window server's on-screen list, front-most first (a CGWindowList dictionary
// on macOS). Each field is empty when the entry lacks it or holds a value of another type, so
// the filters of the listing can be decided here, on plain records.
struct ServerWindow {
  std::optional<std::int64_t> layer;
  std::optional<std::int64_t> number;  // the window number; valid only within 0..UINT32_MAX
  std::optional<Rect> bounds;
  std::optional<std::int64_t> ownerPID;
  std::optional<std::string> ownerName;
  std::optional<std::string> name;  // the window's title
  std::string bundleId;             // of the owner's running application; empty when none
  bool operator==(const ServerWindow&) const = default;
};

// The shareable-content answer: the content, or the error. A platform that answers with neither
// gives an error whose text stands for the missing error.
using ContentAnswer = base::Result<ShareableContent>;

// A process exit the platform asks for when it cannot serve at all (no display, a missing
// extension, an operating system that is too old): the status and the line to log.
struct PlatformExit {
  int status;
  std::string message;
};

// The platform's window facts. One object per process, made by openWindowSystem() on the main
// thread; onScreenWindows() may be called from any one thread at a time.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The window server's on-screen windows, front-most first; empty when it gives no list.
  // Blocks for a round trip to the window server.
  virtual std::vector<ServerWindow> onScreenWindows() = 0;
  // Asks for the capturable windows (on-screen only, desktop windows included) and calls
  // `done` once with the answer. On macOS `done` runs later on a platform queue; on X11 it runs
  // on the calling thread before this returns.
  virtual void shareableContent(std::function<void(ContentAnswer)> done) = 0;
};

// Connects to the platform's window server (X11: the display named by DISPLAY), or the exit to
// take: status 2 when the display cannot be opened, status 6 when a facility capture needs is
// missing (X11: the Composite extension 0.2; macOS: ScreenCaptureKit, macOS 12.3).
std::expected<std::unique_ptr<WindowSystem>, PlatformExit> openWindowSystem();

}  // namespace lenstrap
