// Choosing the window to capture from a shareable-content answer: window-id mode, Simulator
// mode, application mode. Pure functions of the records, except that application mode asks the
// window server for its z-order once per call. Callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/settings.h"
#include "capture/windows.h"

namespace lenstrap {

struct Selection {
  std::optional<Window> window;
  std::string message;  // why no window was chosen; built in every case
};

// Window number -> position in the on-screen list (0 is the front-most).
using ZOrder = std::unordered_map<std::uint32_t, std::int64_t>;

ZOrder zOrder(const std::vector<ServerWindow>& onScreen);
// Whether the window has an owning application whose name or bundle id equals `name`,
// ignoring letter case (Unicode's simple case folding).
bool matchesApp(const Window& w, std::string_view name);
// The candidates of application mode, front-most first.
std::vector<Window> appWindows(const ShareableContent& content, const ZOrder& order);
// The window to capture. `system` is asked for the z-order in application mode only.
Selection pickWindow(const ShareableContent& content, const Settings& s, WindowSystem& system);

}  // namespace lenstrap
