// An RGB pixel buffer with the few flat-shape primitives the simulated screen is drawn from.
// Every primitive clips to the buffer, so callers may draw partly or wholly outside it. Drawing
// is plain loops over row spans (no anti-aliasing), which keeps a full phone frame cheap and
// its bytes a pure function of what was drawn.
#pragma once

#include <cstdint>
#include <vector>

namespace devsim {

struct Rgb {
  std::uint8_t r, g, b;
};

class Canvas {
 public:
  Canvas(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }
  const std::uint8_t* data() const { return px_.data(); }
  std::uint8_t* pixel(int x, int y) {
    return px_.data() + (static_cast<std::size_t>(y) * w_ + x) * 3;
  }
  const std::uint8_t* pixel(int x, int y) const {
    return px_.data() + (static_cast<std::size_t>(y) * w_ + x) * 3;
  }

  void fill(Rgb c) { fillRect(0, 0, w_, h_, c); }
  void fillRect(int x, int y, int w, int h, Rgb c);
  // A rectangle whose corners are quarter circles of radius r (a pill when r is half the height).
  void fillRoundRect(int x, int y, int w, int h, int r, Rgb c);
  void disc(int cx, int cy, int r, Rgb c);
  void ring(int cx, int cy, int r, int thickness, Rgb c);
  // A straight stroke with round ends.
  void line(int x1, int y1, int x2, int y2, int thickness, Rgb c);

 private:
  // Row y, columns [x0, x1).
  void span(int y, int x0, int x1, Rgb c);
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

}  // namespace devsim
