// Drawing a Scene (declared in screen.h). Sizes are given in device points and converted with
// the device's pixel density, so the layout holds for any device size.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/core.h>

#include "devsim/font.h"
#include "devsim/screen.h"

namespace devsim {

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kStatusBar{242, 242, 247};
constexpr Rgb kInk{28, 28, 30};
constexpr Rgb kGrey{142, 142, 147};
constexpr Rgb kWallTop{46, 84, 140};
constexpr Rgb kWallBottom{30, 56, 98};
constexpr Rgb kDarkWallTop{18, 20, 28};
constexpr Rgb kDarkWallBottom{6, 7, 10};
constexpr Rgb kDarkStatusBar{28, 28, 30};
constexpr Rgb kPanel{250, 250, 252};
constexpr Rgb kDock{112, 134, 170};
constexpr Rgb kTapNew{255, 59, 48};
constexpr Rgb kTapOld{255, 149, 0};
constexpr Rgb kSwipe{52, 199, 89};
constexpr Rgb kPress{0, 122, 255};

constexpr std::array<Rgb, 16> kIconColours = {{
    {255, 69, 58},
    {255, 159, 10},
    {255, 214, 10},
    {48, 209, 88},
    {100, 210, 255},
    {10, 132, 255},
    {94, 92, 230},
    {191, 90, 242},
    {255, 55, 95},
    {172, 142, 104},
    {99, 230, 226},
    {52, 199, 89},
    {255, 105, 97},
    {142, 142, 147},
    {64, 200, 224},
    {218, 143, 255},
}};

// Layout of one screen: the canvas it is drawn on and its density in pixels per point. When
// `found` is set, the elements a reader would report are noted there as they are drawn, in the
// canvas's pixels.
struct Layout {
  Canvas& c;
  double density;
  bool portrait;
  bool dark = false;
  std::vector<ScreenElement>* found = nullptr;
  int px(double points) const { return static_cast<int>(std::lround(points * density)); }
  int w() const { return c.width(); }
  int h() const { return c.height(); }
  void note(ScreenElement e, int x, int y, int width, int height) const {
    if (!found) return;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    found->push_back(std::move(e));
  }
};

void drawCentred(Layout& l, int y, int scale, const std::string& text, Rgb colour) {
  drawText(l.c, (l.w() - textWidth(text, scale)) / 2, y, scale, text, colour);
}

void drawWallpaper(Layout& l) {
  l.c.fillRect(0, 0, l.w(), l.h() / 2, l.dark ? kDarkWallTop : kWallTop);
  l.c.fillRect(0, l.h() / 2, l.w(), l.h() - l.h() / 2, l.dark ? kDarkWallBottom : kWallBottom);
}

constexpr double kIslandW = 126, kIslandH = 37, kIslandTop = 11;  // points

// The island: a black pill centred a little below the top edge of a portrait screen. Like the
// hardware cut-out it stands for, it is on top of everything drawn.
void drawIsland(Canvas& c, double density) {
  auto px = [density](double v) { return static_cast<int>(std::lround(v * density)); };
  int w = px(kIslandW), h = px(kIslandH);
  c.fillRoundRect((c.width() - w) / 2, px(kIslandTop), w, h, h / 2, kBlack);
}

// The light status bar with the clock, signal bars and battery, leaving the island's place in
// portrait. Returns the bar's bottom row.
int drawStatusBar(Layout& l, const std::string& clock) {
  int barH = l.px(l.portrait ? 54 : 32);
  l.c.fillRect(0, 0, l.w(), barH, l.dark ? kDarkStatusBar : kStatusBar);
  const Rgb ink = l.dark ? kWhite : kInk;
  int islandL = l.portrait ? (l.w() - l.px(kIslandW)) / 2 : 0;
  int scale = std::max(1, l.px(2.3));
  int textH = 7 * scale;
  int textX = l.portrait ? (islandL - textWidth(clock, scale) + scale) / 2 : l.px(24);
  int textY = l.portrait ? l.px(kIslandTop) + (l.px(kIslandH) - textH) / 2 : (barH - textH) / 2;
  drawText(l.c, textX, textY, scale, clock, ink);

  int battW = l.px(27), battH = l.px(13);
  int battX = l.w() - l.px(l.portrait ? 30 : 24) - battW;
  int battY = textY + (textH - battH) / 2;
  l.c.fillRoundRect(battX, battY, battW, battH, l.px(3), ink);
  l.c.fillRoundRect(battX + l.px(1.5), battY + l.px(1.5), battW - l.px(3), battH - l.px(3), l.px(2),
                    kSwipe);
  l.c.fillRect(battX + battW, battY + battH / 3, l.px(1.5), battH / 3, ink);
  for (int i = 0; i < 4; ++i) {
    int barW = l.px(3), h = l.px(4 + 2.5 * i);
    int x = battX - l.px(30) + i * l.px(4.5);
    l.c.fillRect(x, battY + battH - h, barW, h, ink);
  }
  return barH;
}

// The large clock and the device line under it; returns the bottom row.
int drawHeader(Layout& l, int top, const Scene& s) {
  int byWidth = l.w() * 8 / 10 / (8 * kGlyphCellW);
  int byHeight = l.h() * (l.portrait ? 12 : 9) / 100 / 7;
  int scale = std::max(1, std::min(byWidth, byHeight));
  int y = top + l.px(l.portrait ? 24 : 12);
  drawCentred(l, y, scale, s.clock, kWhite);
  y += 7 * scale + l.px(l.portrait ? 14 : 8);
  int small = std::max(1, l.px(2));
  drawCentred(l, y, small, s.device.name + (l.portrait ? " - portrait" : " - landscape"), kWhite);
  y += 7 * small;
  if (!s.ticker.empty()) {
    y += l.px(4);
    drawCentred(l, y, small, s.ticker, kWhite);
    y += 7 * small;
  }
  return y;
}

// A grid of flat "app icons", each with a letter; returns the bottom row.
int drawIcons(Layout& l, int top) {
  int cols = l.portrait ? 4 : 8, rows = l.portrait ? 4 : 2;
  int icon = l.px(62), gapX = (l.w() - cols * icon) / (cols + 1);
  int step = icon + l.px(l.portrait ? 30 : 14);
  int y = top + l.px(l.portrait ? 28 : 12);
  int scale = std::max(1, l.px(3));
  for (int r = 0; r < rows; ++r) {
    for (int col = 0; col < cols; ++col) {
      int i = r * cols + col;
      int x = gapX + col * (icon + gapX);
      l.c.fillRoundRect(x, y + r * step, icon, icon, l.px(14),
                        kIconColours[i % kIconColours.size()]);
      std::string letter(1, static_cast<char>('A' + i % 26));
      drawText(l.c, x + (icon - 5 * scale) / 2, y + r * step + (icon - 7 * scale) / 2, scale,
               letter, kWhite);
      l.note({"Button", letter, "", "icon-" + letter}, x, y + r * step, icon, icon);
    }
  }
  return y + rows * step - (step - icon);
}

// The typed text, wrapped by characters and newlines, keeping the last `maxLines` lines.
std::vector<std::string> wrapText(const std::string& text, int perLine, std::size_t maxLines) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    int n = textLength(para);
    for (int from = 0; from < n || from == 0; from += perLine) {
      lines.push_back(textSlice(para, from, perLine));
      if (n == 0) break;
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - maxLines);
  return lines;
}

// A light panel with the typed text and a cursor after it; returns the bottom row.
int drawTextPanel(Layout& l, int top, const std::string& text) {
  std::size_t maxLines = l.portrait ? 4 : 2;
  int margin = l.px(16), pad = l.px(8);
  int label = std::max(1, l.px(1.6)), scale = std::max(1, l.px(2));
  int lineH = kGlyphCellH * scale;
  int y = top + l.px(l.portrait ? 12 : 8);
  int height = pad * 2 + 8 * label + lineH * static_cast<int>(maxLines);
  l.c.fillRoundRect(margin, y, l.w() - 2 * margin, height, l.px(12), kPanel);
  l.note({"TextField", "Text", text, "text-field"}, margin, y, l.w() - 2 * margin, height);
  drawText(l.c, margin + pad, y + pad, label, "Text:", kGrey);
  int perLine = std::max(1, (l.w() - 2 * (margin + pad)) / (kGlyphCellW * scale) - 1);
  auto lines = wrapText(text, perLine, maxLines);
  int ly = y + pad + 8 * label;
  int endX = margin + pad;
  for (const auto& line : lines) {
    endX = margin + pad + drawText(l.c, margin + pad, ly, scale, line, kInk);
    ly += lineH;
  }
  l.c.fillRect(endX, ly - lineH, std::max(1, scale / 2), 7 * scale, kPress);
  return y + height;
}

int drawHomeCount(Layout& l, int top, const State& s) {
  int scale = std::max(1, l.px(3));
  int y = top + l.px(l.portrait ? 16 : 8);
  std::string label = fmt::format("Home \u00d7{}", s.homePresses);
  if (!s.lastButton.empty() && s.lastButton != "HOME") label += "  " + s.lastButton;
  drawCentred(l, y, scale, label, kWhite);
  const int width = textWidth(label, scale);
  l.note({"StaticText", label, std::to_string(s.homePresses), "home-count"}, (l.w() - width) / 2, y,
         width, 7 * scale);
  return y + 7 * scale;
}

// The device's answers to the controls that leave no mark of their own: the last key, the
// last URL opened and the pasteboard's text, one line each, cut to the screen's width.
void drawControls(Layout& l, int top, const State& s) {
  std::vector<std::string> lines;
  if (!s.lastKey.empty()) lines.push_back("Key: " + s.lastKey);
  if (!s.lastUrl.empty()) lines.push_back("URL: " + s.lastUrl);
  if (!s.pasteboard.empty()) {
    std::string flat = s.pasteboard;
    for (char& c : flat)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    lines.push_back("Paste: " + flat);
  }
  int scale = std::max(1, l.px(l.portrait ? 2 : 1.5));
  int perLine = std::max(4, (l.w() - 2 * l.px(16)) / (kGlyphCellW * scale));
  int lineH = kGlyphCellH * scale + l.px(l.portrait ? 4 : 2);
  // Above the dock in portrait, above the home indicator in landscape; lines beyond are left out.
  int bottom = l.h() - l.px(l.portrait ? 122 : 15);
  int y = top + l.px(l.portrait ? 12 : 4);
  for (const auto& line : lines) {
    if (y + 7 * scale > bottom) break;
    std::string shown = textLength(line) > perLine ? textSlice(line, 0, perLine - 3) + "..." : line;
    drawText(l.c, l.px(16), y, scale, shown, kWhite);
    y += lineH;
  }
}

void drawDockAndIndicator(Layout& l) {
  if (l.portrait) {
    int dockH = l.px(86), margin = l.px(12);
    int y = l.h() - l.px(34) - dockH;
    l.c.fillRoundRect(margin, y, l.w() - 2 * margin, dockH, l.px(30), kDock);
    int icon = l.px(62), gap = (l.w() - 2 * margin - 4 * icon) / 5;
    for (int i = 0; i < 4; ++i)
      l.c.fillRoundRect(margin + gap + i * (icon + gap), y + (dockH - icon) / 2, icon, icon,
                        l.px(14), kIconColours[(i * 5 + 3) % kIconColours.size()]);
  }
  int barW = l.px(134), barH = l.px(5);
  l.c.fillRoundRect((l.w() - barW) / 2, l.h() - l.px(8) - barH, barW, barH, barH / 2, kStatusBar);
}

void drawUi(Canvas& c, const Scene& s, double density, bool portrait,
            std::vector<ScreenElement>* found = nullptr) {
  Layout l{c, density, portrait, s.state.appearance == "dark", found};
  drawWallpaper(l);
  int y = drawStatusBar(l, s.clock);
  y = drawHeader(l, y, s);
  y = drawIcons(l, y);
  y = drawTextPanel(l, y, s.state.text);
  y = drawHomeCount(l, y, s.state);
  drawControls(l, y, s.state);
  drawDockAndIndicator(l);
}

// Stores the upright landscape UI into the portrait buffer turned a quarter turn
// counter-clockwise: portrait (x, y) holds landscape (W−1−y, x), so that turning the portrait
// frame clockwise (upright (x, y) = portrait (y, H−1−x)) gives the landscape UI back.
void turnIntoPortrait(const Canvas& land, Canvas& out) {
  constexpr int kTile = 64;  // tiles keep both the reads and the writes within the cache
  int w = out.width(), h = out.height();
  for (int ty = 0; ty < h; ty += kTile)
    for (int tx = 0; tx < w; tx += kTile)
      for (int y = ty; y < std::min(ty + kTile, h); ++y)
        for (int x = tx; x < std::min(tx + kTile, w); ++x) {
          const std::uint8_t* src = land.pixel(h - 1 - y, x);
          std::uint8_t* dst = out.pixel(x, y);
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
}

// Marks of the recent inputs, drawn in portrait pixels: input points are device points of the
// portrait screen whatever the orientation.
void drawTouches(Canvas& c, const std::vector<Touch>& touches, double density) {
  auto px = [density](double v) { return static_cast<int>(std::lround(v * density)); };
  std::size_t lastTap = touches.size();
  for (std::size_t i = 0; i < touches.size(); ++i)
    if (touches[i].kind == "tap") lastTap = i;
  for (std::size_t i = 0; i < touches.size(); ++i) {
    const Touch& t = touches[i];
    if (t.kind == "tap") {
      c.ring(px(t.x), px(t.y), px(22), px(4), i == lastTap ? kTapNew : kTapOld);
    } else if (t.kind == "swipe") {
      c.ring(px(t.x), px(t.y), px(7), px(2.5), kSwipe);
      c.line(px(t.x), px(t.y), px(t.x2), px(t.y2), px(4), kSwipe);
      c.disc(px(t.x2), px(t.y2), px(9), kSwipe);
    } else if (t.down) {
      c.disc(px(t.x), px(t.y), px(11), kPress);
    } else {
      c.ring(px(t.x), px(t.y), px(11), px(3), kPress);
    }
  }
}

// A rectangle noted on the screen as drawn, in pixels, as device points of the portrait screen.
// The landscape UI is stored turned into the portrait frame (turnIntoPortrait): its column x
// is the frame's row W−1−x, and its row y the frame's column y.
void toPortraitPoints(ScreenElement& e, double density, bool portrait, int landscapeWidth) {
  double x = e.x, y = e.y, w = e.width, h = e.height;
  if (!portrait) {
    x = e.y;
    y = landscapeWidth - (e.x + e.width);
    w = e.height;
    h = e.width;
  }
  e.x = x / density;
  e.y = y / density;
  e.width = w / density;
  e.height = h / density;
}

}  // namespace

std::vector<ScreenElement> screenElements(const Scene& s) {
  const DeviceInfo& d = s.device;
  const double density = double(d.widthPx) / d.widthPoints;
  const bool portrait = s.state.orientation != kLandscape;
  // The elements are where the drawing puts them, so they are found by drawing.
  Canvas scratch = portrait ? Canvas(d.widthPx, d.heightPx) : Canvas(d.heightPx, d.widthPx);
  std::vector<ScreenElement> found;
  drawUi(scratch, s, density, portrait, &found);
  for (ScreenElement& e : found) toPortraitPoints(e, density, portrait, d.heightPx);
  std::vector<ScreenElement> out{
      {"Application", d.name, "", "", 0, 0, double(d.widthPoints), double(d.heightPoints)}};
  out.insert(out.end(), found.begin(), found.end());
  return out;
}

Canvas renderScreen(const Scene& s) {
  const DeviceInfo& d = s.device;
  double density = double(d.widthPx) / d.widthPoints;
  Canvas screen(d.widthPx, d.heightPx);
  if (s.state.orientation == kLandscape) {
    Canvas land(d.heightPx, d.widthPx);
    drawUi(land, s, density, false);
    turnIntoPortrait(land, screen);
    drawTouches(screen, s.touches, density);
  } else {
    drawUi(screen, s, density, true);
    drawTouches(screen, s.touches, density);
    drawIsland(screen, density);
  }
  return screen;
}

}  // namespace devsim
