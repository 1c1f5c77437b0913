#include "encode.h"

#include <utility>

#include "island.h"
#include "jpeg.h"
#include "orientation.h"
#include "scale.h"

namespace {

constexpr int defaultQuality = 85;

bool passesThrough(const streamCfg& cfg) {
  return cfg.maxW == 0 && cfg.quality == 0 && !landscape() && !islandActive();
}

}  // namespace

RgbaImage toRGBA(RgbaImage decoded) { return decoded; }

Frame encodeFrame(const Frame& jpeg, const streamCfg& cfg) {
  if (!jpeg || passesThrough(cfg)) return jpeg;
  auto decoded = decodeJpeg(*jpeg);
  if (!decoded) return jpeg;
  RgbaImage img = toRGBA(std::move(*decoded));
  applyIsland(img);
  const auto [w, h] = outputSize(img.width, img.height, cfg.maxW);
  if (w != img.width || h != img.height) img = scaleBilinear(img, w, h);
  img = uprightFrame(std::move(img));
  const int quality = cfg.quality >= 1 && cfg.quality <= 100 ? cfg.quality : defaultQuality;
  auto out = encodeJpeg(img, quality);
  if (!out) return jpeg;
  return std::make_shared<const std::string>(std::move(*out));
}
