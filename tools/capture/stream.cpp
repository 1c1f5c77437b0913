#include "capture/stream.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace lenstrap {

namespace {

std::optional<std::int64_t> pixels(double points, double scale) {
  double v = std::floor(points * scale);
  if (!std::isfinite(v) || v < 0 || v > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int64_t>(v);
}

}  // namespace

base::Result<StreamConfig> streamConfig(const CaptureTarget& target, std::int64_t fps,
                                        double scale) {
  auto w = pixels(target.width, scale);
  auto h = pixels(target.height, scale);
  if (!w || !h)
    return base::fail(fmt::format("a {}x{} window at scale {} has no representable size",
                                  target.width, target.height, scale));
  StreamConfig c;
  c.windowID = target.windowID;
  c.intervalValue = 1;
  c.intervalTimescale = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(fps, 1, std::numeric_limits<std::int32_t>::max()));
  c.queueDepth = 6;
  c.showsCursor = false;
  c.pixelFormat = kPixelFormatBGRA;
  c.width = *w;
  c.height = *h;
  return c;
}

std::chrono::nanoseconds tickInterval(const StreamConfig& c) {
  using namespace std::chrono;
  auto exact = duration_cast<nanoseconds>(
      duration<double>(static_cast<double>(c.intervalValue) / c.intervalTimescale));
  return std::max<nanoseconds>(exact, 1ms);
}

}  // namespace lenstrap
