// A 5×7 bitmap font for printable ASCII (and "×"), drawn scaled up by whole pixels. Each
// character takes a cell of 6×8 font pixels (one column and one row of spacing); text is UTF-8,
// and characters the font lacks are drawn as "?".
#pragma once

#include <string>
#include <string_view>

#include "devsim/canvas.h"

namespace devsim {

inline constexpr int kGlyphCellW = 6;
inline constexpr int kGlyphCellH = 8;

// Number of characters (code points) in the UTF-8 text.
int textLength(std::string_view utf8);
int textWidth(std::string_view utf8, int scale);
// Draws the text with its top-left corner at (x, y); returns the width drawn.
int drawText(Canvas& c, int x, int y, int scale, std::string_view utf8, Rgb colour);
// The first `count` characters of the UTF-8 text starting at character `from`.
std::string textSlice(std::string_view utf8, int from, int count);

}  // namespace devsim
