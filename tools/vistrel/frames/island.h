// The island pill: the dark, pill-shaped island at the top centre of a portrait frame is looked
// for in the first islandLearnFrames decoded frames; once found, its place is kept as fractions
// of the frame's size and an opaque black pill is painted there into every decoded frame.
// Any thread: the search runs under island.mu (concurrent encoders wait for one another while
// searching); painting works on the caller's own image, outside the lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "vistrel/frames/image.h"

namespace vistrel {

inline constexpr int islandLearnFrames = 240;

struct islandState {
  std::mutex mu;
  bool known = false;  // the place has been found; final
  int checked = 0;     // frames searched so far, at most islandLearnFrames
  double x0 = 0;       // left edge, fraction of the width
  double y0 = 0;       // top edge, fraction of the height
  double x1 = 0;       // right edge (exclusive)
  double y1 = 0;       // bottom edge (exclusive)
};

// The process-wide island state; never reset while the process runs.
extern islandState island;

// Columns left..right and rows top..bottom, right and bottom exclusive.
struct IslandRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const IslandRect&) const = default;
};

// Red, green and blue each below 14; alpha is not looked at.
inline bool isBlack(const uint8_t* px) { return px[0] < 14 && px[1] < 14 && px[2] < 14; }

// Still searching, or found: the frame must be decoded so that the pill can be painted.
bool islandActive();

// Still searching: the state may yet change. Once this is false the island stays as it is.
bool islandSearching();

// Searches this full-size frame while searching, then paints the pill when the place is known.
void applyIsland(RgbaImage& img);

// How many of a width × height frame's top rows applyIsland reads or paints, now or after any
// search still to come: 0 while the island is not active; the pill's rows once it is known;
// while searching, the top 8% that are searched and two rows more, which hold a pill found in a
// frame of any size.
int islandRows(int width, int height);

// applyIsland on the top rows of a frame `height` rows high: `top` holds its first rows, at
// least islandRows of them, and is searched and painted as the whole frame would be. The
// rectangle painted (clipped to `top`), when the pill was.
std::optional<IslandRect> applyIslandTop(RgbaImage& top, int height);

// The island's rectangle in a portrait frame: the dark run around the centre column within the
// top 8% of the frame, when its size and centre look like an island.
std::optional<IslandRect> findIsland(const RgbaImage& img);

// The pill (a bar with semicircular ends) in `r` clipped to a width × height frame: on each row,
// the columns whose pixel centres it covers.
class PillShape {
 public:
  PillShape(IslandRect r, int width, int height);
  const IslandRect& rect() const { return r_; }
  // Columns first..last-1 of row y (none when first == last; none outside the rectangle).
  struct Span {
    int first;
    int last;
  };
  Span row(int y) const;

 private:
  bool covers(int x, int y) const;
  IslandRect r_;
  double rad_, cy_, capL_, capR_;
};

// Paints an opaque black pill (a bar with semicircular ends) into `r`, clipped to the image.
void paintPill(RgbaImage& img, IslandRect r);

// The pill's rectangle in a width × height frame (unclipped) once the island is known.
std::optional<IslandRect> knownPill(int width, int height);

// For tests only: back to the searching state with nothing checked.
void islandResetForTest();

}  // namespace vistrel
