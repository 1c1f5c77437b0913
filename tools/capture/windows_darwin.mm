// The macOS window system (windows.h's WindowSystem): the window server's list from
// CGWindowListCopyWindowInfo, bundle identifiers from NSRunningApplication, and the capturable
// windows from ScreenCaptureKit's shareable content, each record holding its SCWindow for the
// stream. Only reads the platform's values into the plain records; every decision is made on
// them in the portable files.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "capture/log.h"
#include "capture/windows.h"

namespace lenstrap {

namespace {

std::optional<std::int64_t> integerEntry(CFDictionaryRef d, CFStringRef key) {
  CFTypeRef v = CFDictionaryGetValue(d, key);
  if (v == nullptr || CFGetTypeID(v) != CFNumberGetTypeID()) return std::nullopt;
  auto n = static_cast<CFNumberRef>(v);
  std::int64_t out = 0;
  if (CFNumberIsFloatType(n) || !CFNumberGetValue(n, kCFNumberSInt64Type, &out))
    return std::nullopt;
  return out;
}

std::string text(NSString* s) {
  const char* utf8 = s == nil ? nullptr : [s UTF8String];
  return utf8 == nullptr ? std::string() : std::string(utf8);
}

std::optional<std::string> stringEntry(CFDictionaryRef d, CFStringRef key) {
  CFTypeRef v = CFDictionaryGetValue(d, key);
  if (v == nullptr || CFGetTypeID(v) != CFStringGetTypeID()) return std::nullopt;
  return text((__bridge NSString*)v);
}

std::optional<Rect> rectEntry(CFDictionaryRef d, CFStringRef key) {
  CFTypeRef v = CFDictionaryGetValue(d, key);
  CGRect r;
  if (v == nullptr || CFGetTypeID(v) != CFDictionaryGetTypeID() ||
      !CGRectMakeWithDictionaryRepresentation(static_cast<CFDictionaryRef>(v), &r))
    return std::nullopt;
  return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// The bundle identifier of the running application with this process id; empty when none.
std::string bundleOf(std::int64_t pid) {
  if (pid < std::numeric_limits<pid_t>::min() || pid > std::numeric_limits<pid_t>::max()) return "";
  NSRunningApplication* app =
      [NSRunningApplication runningApplicationWithProcessIdentifier:static_cast<pid_t>(pid)];
  return app == nil ? "" : text(app.bundleIdentifier);
}

ServerWindow serverWindow(CFDictionaryRef d) {
  ServerWindow e;
  e.layer = integerEntry(d, kCGWindowLayer);
  e.number = integerEntry(d, kCGWindowNumber);
  e.bounds = rectEntry(d, kCGWindowBounds);
  e.ownerPID = integerEntry(d, kCGWindowOwnerPID);
  e.ownerName = stringEntry(d, kCGWindowOwnerName);
  e.name = stringEntry(d, kCGWindowName);
  return e;
}

API_AVAILABLE(macos(12.3)) Window window(SCWindow* w) {
  Window r;
  r.windowID = w.windowID;
  if (w.title != nil) r.title = text(w.title);
  r.windowLayer = w.windowLayer;
  r.frame = {w.frame.origin.x, w.frame.origin.y, w.frame.size.width, w.frame.size.height};
  if (SCRunningApplication* app = w.owningApplication; app != nil)
    r.owningApplication = OwningApp{text(app.applicationName), text(app.bundleIdentifier)};
  r.handle = std::shared_ptr<const void>((__bridge_retained const void*)w,
                                         [](const void* p) { CFRelease(p); });
  return r;
}

class DarwinWindowSystem : public WindowSystem {
 public:
  std::vector<ServerWindow> onScreenWindows() override {
    std::vector<ServerWindow> out;
    CFArrayRef list = CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    if (list == nullptr) return out;
    const CFIndex n = CFArrayGetCount(list);
    for (CFIndex i = 0; i < n; ++i) {
      CFTypeRef item = CFArrayGetValueAtIndex(list, i);
      if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) {
        out.clear();  // not a list of dictionaries: no list at all
        break;
      }
      out.push_back(serverWindow(static_cast<CFDictionaryRef>(item)));
    }
    CFRelease(list);
    // Looked up only for the windows the listing can show, as each lookup asks the system.
    for (auto& e : out)
      if (e.layer == 0) e.bundleId = bundleOf(e.ownerPID.value_or(0));
    return out;
  }

  void shareableContent(std::function<void(ContentAnswer)> done) override {
    if (@available(macOS 12.3, *)) {
      [SCShareableContent
          getShareableContentExcludingDesktopWindows:NO
                                 onScreenWindowsOnly:YES
                                   completionHandler:^(SCShareableContent* content,
                                                       NSError* error) {
                                     if (content == nil || error != nil) {
                                       done(base::fail(error != nil ? text(error.description)
                                                                    : std::string("nil")));
                                       return;
                                     }
                                     ShareableContent c;
                                     for (SCWindow* w in content.windows)
                                       c.windows.push_back(window(w));
                                     done(std::move(c));
                                   }];
    } else {
      done(base::fail("ScreenCaptureKit requires macOS 12.3+"));
    }
  }
};

}  // namespace

std::expected<std::unique_ptr<WindowSystem>, PlatformExit> openWindowSystem() {
  // The application object opens the process's connection to the window server ("NSApplication":
  // sharedApplication). Made here, on the main thread and before any ScreenCaptureKit call, as a
  // command-line tool that builds a content filter without that connection aborts.
  [NSApplication sharedApplication];
  if (@available(macOS 12.3, *)) return std::make_unique<DarwinWindowSystem>();
  return std::unexpected(
      PlatformExit{kExitUnsupported, "sck: ScreenCaptureKit requires macOS 12.3+"});
}

}  // namespace lenstrap
