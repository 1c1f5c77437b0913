#include "devsim/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace devsim {

Canvas::Canvas(int width, int height)
    : w_(width), h_(height), px_(static_cast<std::size_t>(width) * height * 3, 0) {}

void Canvas::span(int y, int x0, int x1, Rgb c) {
  if (y < 0 || y >= h_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, w_);
  for (std::uint8_t* p = x0 < x1 ? pixel(x0, y) : nullptr; x0 < x1; ++x0, p += 3) {
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
}

void Canvas::fillRect(int x, int y, int w, int h, Rgb c) {
  int x0 = std::max(x, 0), x1 = std::min(x + w, w_);
  int y0 = std::max(y, 0), y1 = std::min(y + h, h_);
  if (x0 >= x1 || y0 >= y1) return;
  span(y0, x0, x1, c);
  // Every further row is a copy of the first one.
  std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
  for (int row = y0 + 1; row < y1; ++row) std::memcpy(pixel(x0, row), pixel(x0, y0), bytes);
}

void Canvas::fillRoundRect(int x, int y, int w, int h, int r, Rgb c) {
  r = std::clamp(r, 0, std::min(w, h) / 2);
  for (int row = 0; row < h; ++row) {
    // Distance of this row's centre from the nearer corner circles' centre line.
    double d = 0;
    if (row < r)
      d = r - (row + 0.5);
    else if (row >= h - r)
      d = (row + 0.5) - (h - r);
    int inset = 0;
    if (d > 0)
      inset = static_cast<int>(std::lround(r - std::sqrt(std::max(0.0, double(r) * r - d * d))));
    span(y + row, x + inset, x + w - inset, c);
  }
}

void Canvas::disc(int cx, int cy, int r, Rgb c) {
  for (int dy = -r; dy < r; ++dy) {
    double yc = dy + 0.5;
    int half = static_cast<int>(std::lround(std::sqrt(std::max(0.0, double(r) * r - yc * yc))));
    span(cy + dy, cx - half, cx + half, c);
  }
}

void Canvas::ring(int cx, int cy, int r, int thickness, Rgb c) {
  int inner = std::max(r - thickness, 0);
  for (int dy = -r; dy < r; ++dy) {
    double yc = dy + 0.5;
    int outer = static_cast<int>(std::lround(std::sqrt(std::max(0.0, double(r) * r - yc * yc))));
    double in2 = double(inner) * inner - yc * yc;
    if (in2 <= 0) {
      span(cy + dy, cx - outer, cx + outer, c);
      continue;
    }
    int hole = static_cast<int>(std::lround(std::sqrt(in2)));
    span(cy + dy, cx - outer, cx - hole, c);
    span(cy + dy, cx + hole, cx + outer, c);
  }
}

void Canvas::line(int x1, int y1, int x2, int y2, int thickness, Rgb c) {
  int r = std::max(thickness / 2, 1);
  double dx = x2 - x1, dy = y2 - y1;
  // Discs stamped at intervals of half a radius leave no gaps along the stroke.
  int steps = std::max(1, static_cast<int>(std::hypot(dx, dy) / std::max(r / 2.0, 1.0)));
  for (int i = 0; i <= steps; ++i) {
    double t = double(i) / steps;
    disc(static_cast<int>(std::lround(x1 + dx * t)), static_cast<int>(std::lround(y1 + dy * t)), r,
         c);
  }
}

}  // namespace devsim
