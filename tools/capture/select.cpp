/*
 * Picks one window from a shareable-content answer. A window-id text outranks an application name,
 * and with neither of them the Simulator's windows are searched. The helpers put their failure
 * message into the Selection before they look, so a miss returns it as it stands. Application mode
 * alone reads the z-order, which is joined to the windows by window number.
 */
#include "capture/select.h"

#include <algorithm>
#include <limits>

#include "capture/case_fold.h"

namespace lenstrap {

ZOrder zOrder(const std::vector<ServerWindow>& onScreen) {
  ZOrder order;
  for (std::size_t i = 0; i < onScreen.size(); ++i) {
    const auto& n = onScreen[i].number;
    // The range test must come before the narrowing cast: 4294967296 would otherwise turn into 0
    // and give window 0 a position.
    if (n && *n >= 0 && *n <= std::numeric_limits<std::uint32_t>::max())
      order[static_cast<std::uint32_t>(*n)] = static_cast<std::int64_t>(i);  // later entry wins
  }
  return order;
}

bool matchesApp(const Window& w, std::string_view name) {
  if (!w.owningApplication) return false;
  auto want = caseFolded(name);
  return caseFolded(w.owningApplication->applicationName) == want ||
         caseFolded(w.owningApplication->bundleIdentifier) == want;
}

std::vector<Window> appWindows(const ShareableContent& content, const ZOrder& order) {
  std::vector<Window> out;
  // Both limits are inclusive: a 40x40 window stays, a 400x39 one is dropped.
  for (const auto& w : content.windows)
    if (w.windowLayer == 0 && w.owningApplication && w.frame.width >= 40 && w.frame.height >= 40)
      out.push_back(w);
  auto position = [&](const Window& w) {
    auto it = order.find(w.windowID);
    // A window missing from the list sorts behind the listed ones, and the stable sort keeps such
    // windows in content order.
    return it == order.end() ? std::numeric_limits<std::int64_t>::max() : it->second;
  };
  std::ranges::stable_sort(out, {}, position);
  return out;
}

namespace {

Selection byID(const ShareableContent& content, const std::string& text) {
  auto id = windowIDText(text);
  if (!id) return {std::nullopt, "bad --window-id " + text};
  Selection s{std::nullopt, "no on-screen window with id " + std::to_string(*id)};
  auto it = std::ranges::find(content.windows, *id, &Window::windowID);
  if (it != content.windows.end()) s.window = *it;
  return s;
}

Selection simulator(const ShareableContent& content, const std::string& device) {
  std::vector<const Window*> candidates;
  for (const auto& w : content.windows)
    if (w.owningApplication && w.owningApplication->applicationName == "Simulator" && w.title &&
        !w.title->empty())
      candidates.push_back(&w);
  Selection s{std::nullopt, "no Simulator window found (open the simulator first)."};
  if (candidates.empty()) return s;
  // The first candidate is the fallback, so a device name that no title contains still yields a
  // window.
  s.window = *candidates.front();
  if (device.empty()) return s;
  for (const Window* w : candidates)
    if (w->title->find(device) != std::string::npos) {
      s.window = *w;
      break;
    }
  return s;
}

}  // namespace

Selection pickWindow(const ShareableContent& content, const Settings& s, WindowSystem& system) {
  if (!s.windowIDArg.empty()) return byID(content, s.windowIDArg);
  if (s.appName.empty()) return simulator(content, s.deviceName);
  Selection out{std::nullopt, "no on-screen window for app \"" + s.appName + "\""};
  for (const auto& w : appWindows(content, zOrder(system.onScreenWindows())))
    if (matchesApp(w, s.appName)) {
      out.window = w;
      break;
    }
  return out;
}

}  // namespace lenstrap
