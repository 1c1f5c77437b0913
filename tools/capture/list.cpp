#include "capture/list.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/io.h"
#include "capture/log.h"

namespace lenstrap {

namespace {

// Toward zero, saturating, so that a huge or non-finite coordinate cannot be undefined.
std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lim = 9.2e18;
  return static_cast<std::int64_t>(std::clamp(std::trunc(v), -lim, lim));
}

bool listable(const ServerWindow& e) {
  return e.layer == 0 && e.number && *e.number >= 0 &&
         *e.number <= std::numeric_limits<std::uint32_t>::max() && e.bounds &&
         std::abs(e.bounds->width) >= 40 && std::abs(e.bounds->height) >= 40;
}

}  // namespace

std::vector<ListedWindow> listRecords(const std::vector<ServerWindow>& onScreen) {
  std::vector<ListedWindow> out;
  for (const auto& e : onScreen) {
    if (!listable(e)) continue;
    // A rectangle's size counts without its sign, as the window server's standardized rect.
    const Rect& b = *e.bounds;
    double x = b.width < 0 ? b.x + b.width : b.x, y = b.height < 0 ? b.y + b.height : b.y;
    out.push_back({.id = *e.number,
                   .app = e.ownerName.value_or(""),
                   .bundleId = e.bundleId,
                   .title = e.name.value_or(""),
                   .pid = e.ownerPID.value_or(0),
                   .x = truncated(x),
                   .y = truncated(y),
                   .w = truncated(std::abs(b.width)),
                   .h = truncated(std::abs(b.height))});
  }
  return out;
}

base::Result<std::string> encodeList(const std::vector<ListedWindow>& records) {
  nlohmann::json doc = nlohmann::json::array();
  for (const auto& r : records)
    doc.push_back({{"id", r.id},
                   {"app", r.app},
                   {"bundleId", r.bundleId},
                   {"pid", r.pid},
                   {"title", r.title},
                   {"x", r.x},
                   {"y", r.y},
                   {"w", r.w},
                   {"h", r.h}});
  std::string text;
  try {
    // nlohmann's objects keep their keys sorted, as the sorted-keys writer does.
    text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& e) {
    return base::fail(e.what());
  }
  // A "/" can stand only inside a string here (keys are fixed, values are strings and integers).
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

void listWindowsCG(WindowSystem& system) { printJSON(listRecords(system.onScreenWindows())); }

void printJSON(const std::vector<ListedWindow>& records) {
  auto doc = encodeList(records);
  if (!doc) exitWith(kExitFailed, "sck: encode list failed: " + doc.error().message);
  auto wrote = base::writeAll(STDOUT_FILENO, *doc, "standard output");
  if (wrote) wrote = base::writeAll(STDOUT_FILENO, "\n", "standard output");
  if (!wrote) exitWith(kExitFailed, "sck: " + wrote.error().message);
  exitWith(kExitListed, "");
}

}  // namespace lenstrap
