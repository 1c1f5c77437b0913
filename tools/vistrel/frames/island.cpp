#include "vistrel/frames/island.h"

#include <algorithm>
#include <cstdlib>

namespace vistrel {

islandState island;

namespace {

struct Run {
  int left;
  int right;  // exclusive
};

// The dark run through column x of row y; the pixel at x itself is dark.
Run darkRun(const RgbaImage& img, int x, int y) {
  int l = x, r = x;
  while (l > 0 && isBlack(img.at(l - 1, y))) --l;
  while (r < img.width - 1 && isBlack(img.at(r + 1, y))) ++r;
  return {l, r + 1};
}

bool looksLikeIsland(const IslandRect& r, int w, int h) {
  const int pw = r.right - r.left, ph = r.bottom - r.top;
  const int centre = (r.left + r.right) / 2;
  return r.top > 0 && r.bottom >= 0 && w * 20 / 100 <= pw && pw <= w * 45 / 100 &&
         h * 15 / 1000 <= ph && ph <= h * 6 / 100 && std::abs(centre - w / 2) <= w * 2 / 100;
}

// The pill's rectangle in a width × height frame, from the place kept as fractions.
IslandRect pillRect(double x0, double y0, double x1, double y1, int width, int height) {
  const double w = width, h = height;
  auto px = [](double v) { return static_cast<int>(v + 0.5); };
  const int X0 = px(x0 * w), Y0 = px(y0 * h), X1 = px(x1 * w), Y1 = px(y1 * h);
  return {std::min(X0, X1), std::min(Y0, Y1), std::max(X0, X1), std::max(Y0, Y1)};
}

// findIsland on a frame `h` rows high of which `img` holds the top rows (all that are searched).
std::optional<IslandRect> findIslandIn(const RgbaImage& img, int h) {
  const int w = img.width;
  if (w <= 0 || h <= w) return std::nullopt;
  const int mid = w / 2, limit = h * 8 / 100;
  IslandRect r{w, -1, 0, -1};
  for (int y = 0; y < limit; ++y) {
    if (isBlack(img.at(mid, y))) {
      const Run run = darkRun(img, mid, y);
      if (r.top < 0) r.top = y;
      r.left = std::min(r.left, run.left);
      r.right = std::max(r.right, run.right);
    } else if (r.top >= 0) {
      r.bottom = y;
      break;
    }
  }
  if (!looksLikeIsland(r, w, h)) return std::nullopt;
  return r;
}

}  // namespace

std::optional<IslandRect> findIsland(const RgbaImage& img) { return findIslandIn(img, img.height); }

PillShape::PillShape(IslandRect r, int width, int height)
    : r_{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width),
         std::min(r.bottom, height)},
      rad_((r_.bottom - r_.top) / 2.0),
      cy_(r_.top + rad_),
      capL_(r_.left + rad_),
      capR_(r_.right - rad_) {}

bool PillShape::covers(int x, int y) const {
  const double dy = (y + 0.5) - cy_;
  const double px = x + 0.5;
  const double dx = px < capL_ ? capL_ - px : px > capR_ ? px - capR_ : 0;
  return dx * dx + dy * dy <= rad_ * rad_;
}

// The distance from the centre line grows (exactly: px and the caps are multiples of 0.5) from
// the middle out on both sides, so a row's covered columns are one run, found from its ends.
PillShape::Span PillShape::row(int y) const {
  if (rad_ <= 0 || y < r_.top || y >= r_.bottom) return {0, 0};
  int first = r_.left, last = std::max(r_.left, r_.right);
  while (first < last && !covers(first, y)) ++first;
  while (last > first && !covers(last - 1, y)) --last;
  return {first, last};
}

void paintPill(RgbaImage& img, IslandRect r) {
  const PillShape pill(r, img.width, img.height);
  for (int y = pill.rect().top; y < pill.rect().bottom; ++y) {
    const PillShape::Span s = pill.row(y);
    for (int x = s.first; x < s.last; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
}

std::optional<IslandRect> knownPill(int width, int height) {
  std::lock_guard lock(island.mu);
  if (!island.known) return std::nullopt;
  return pillRect(island.x0, island.y0, island.x1, island.y1, width, height);
}

bool islandActive() {
  std::lock_guard lock(island.mu);
  return island.known || island.checked < islandLearnFrames;
}

bool islandSearching() {
  std::lock_guard lock(island.mu);
  return !island.known && island.checked < islandLearnFrames;
}

void applyIsland(RgbaImage& img) { applyIslandTop(img, img.height); }

int islandRows(int width, int height) {
  std::lock_guard lock(island.mu);
  if (island.known) {
    const IslandRect r = pillRect(island.x0, island.y0, island.x1, island.y1, width, height);
    return std::clamp(r.bottom, 0, height);
  }
  if (island.checked >= islandLearnFrames) return 0;
  // A pill found by findIsland ends above 8% of its frame, so its bottom here rounds to at most
  // two rows below this frame's 8%.
  return std::min(height, height * 8 / 100 + 2);
}

std::optional<IslandRect> applyIslandTop(RgbaImage& top, int height) {
  double x0, y0, x1, y1;
  {
    std::lock_guard lock(island.mu);
    if (!island.known && island.checked < islandLearnFrames) {
      ++island.checked;
      if (auto r = findIslandIn(top, height)) {
        const double w = top.width, h = height;
        island.x0 = r->left / w;
        island.y0 = r->top / h;
        island.x1 = r->right / w;
        island.y1 = r->bottom / h;
        island.known = true;
      }
    }
    if (!island.known) return std::nullopt;
    x0 = island.x0, y0 = island.y0, x1 = island.x1, y1 = island.y1;
  }
  IslandRect r = pillRect(x0, y0, x1, y1, top.width, height);
  paintPill(top, r);
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, top.width),
       std::min(r.bottom, top.height)};
  if (r.left >= r.right || r.top >= r.bottom) return std::nullopt;
  return r;
}

void islandResetForTest() {
  std::lock_guard lock(island.mu);
  island.known = false;
  island.checked = 0;
  island.x0 = island.y0 = island.x1 = island.y1 = 0;
}

}  // namespace vistrel
