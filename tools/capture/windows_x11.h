// The X11 window system (windows.h's WindowSystem on an X server): one xcb connection, opened at
// start-up on the display named by DISPLAY. The window server's list is the root's mapped,
// viewable top-level windows, front-most first (XQueryTree lists them bottom to top); under a
// reparenting window manager each frame stands for the client window below it that carries
// WM_STATE. Its facts:
//   number, windowID   the client's X window id
//   title              _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1), as valid UTF-8
//   app                WM_CLASS's class part; no owning application without WM_CLASS
//   bundle id          _GTK_APPLICATION_ID, else WM_CLASS's instance part
//   pid                _NET_WM_PID, else the X-Resource extension's client pid, else 0
//   layer              0 for ordinary windows; kUtilityLayer for other window types,
//                      kOverrideLayer for an override-redirect client (menus, tooltips; a
//                      window manager's frame may be override-redirect, its client not)
//   bounds, frame      the client's geometry in root coordinates
// A window whose properties are missing or of another type is listed with those facts empty;
// one that vanishes while it is read is left out. Each listing asks for every window's facts at
// once and then collects the answers, so it takes a handful of round trips however many windows
// there are. One thread at a time may use the object.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "capture/windows.h"

namespace lenstrap {

inline constexpr std::int64_t kUtilityLayer = 3;
inline constexpr std::int64_t kOverrideLayer = 101;

// Everything read of one top-level window.
struct X11Window {
  xcb_window_t id = 0;
  std::optional<std::string> title;
  std::optional<std::string> instance, windowClass;  // WM_CLASS parts; none without WM_CLASS
  std::string appID;                                 // _GTK_APPLICATION_ID
  std::int64_t pid = 0;
  std::int64_t layer = 0;
  Rect bounds;
};

class X11WindowSystem : public WindowSystem {
 public:
  // Status 2 when the display cannot be opened, 6 without Composite 0.2 or newer.
  static std::expected<std::unique_ptr<X11WindowSystem>, PlatformExit> open();
  ~X11WindowSystem() override;

  std::vector<ServerWindow> onScreenWindows() override;
  void shareableContent(std::function<void(ContentAnswer)> done) override;

  // The top-level windows with everything read of them, front-most first.
  std::vector<X11Window> windows();
  xcb_connection_t* connection() const { return c_; }
  xcb_window_t root() const { return root_; }

 private:
  struct Atoms;
  X11WindowSystem(xcb_connection_t* c, xcb_window_t root);
  // The requests for everything read of one window, asked and not yet answered.
  struct FactCookies {
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t wmClass, netName, name, pid, type, appID;
  };
  // For each top-level window, the window below it (or itself) that carries WM_STATE; the top
  // itself when none does.
  std::vector<xcb_window_t> clientsOf(const std::vector<xcb_window_t>& tops);
  FactCookies askFacts(xcb_window_t w);
  // The facts of one window from its answers; none when it no longer exists. `pidKnown` is
  // false when the window does not name its pid.
  std::optional<X11Window> takeFacts(xcb_window_t w, const FactCookies& k, bool& pidKnown);
  // The X-Resource extension's client pid for each of `windows[which]`.
  void fillClientPids(std::vector<X11Window>& windows, const std::vector<std::size_t>& which);
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::unique_ptr<Atoms> atoms_;
  bool xres_ = false;  // X-Resource 1.2 (client pids) is there
  // The listing that shareableContent is answering with, while its callback runs.
  const std::vector<X11Window>* answering_ = nullptr;
};

}  // namespace lenstrap
