// QR codes for a terminal: the code of a text (libqrencode), drawn with Unicode half blocks, two
// rows of modules to a line of text, so that a phone's camera can read it off the screen. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vistrel {

struct QrCode {
  int size = 0;            // modules on a side
  std::vector<bool> dark;  // row by row, size * size

  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The QR code of `text` as bytes, in the smallest version that holds it with error correction
// level M (a screen's glare and a tilted phone cost a few modules). Fails for a text too long for
// any version.
base::Result<QrCode> encodeQr(std::string_view text);

// The code drawn black on white whatever the terminal's own colours (a light-on-dark terminal
// would draw it inverted, which many readers refuse), inside the standard quiet zone of 4 light
// modules. Each line is its colours, its half blocks, a colour reset and "\n".
std::string drawQr(const QrCode& code);

// The light margin around the code, in modules.
inline constexpr int kQrQuietZone = 4;

}  // namespace vistrel
