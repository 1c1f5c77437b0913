// The screen as an image for an agent: the newest frame as it was served, or scaled down so that
// its longest side fits a limit the caller gives (a model reads a smaller image faster and
// cheaper). Blocks on the decoding and encoding only; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vistrel {

struct ScreenImage {
  std::string jpeg;
  int width = 0;
  int height = 0;
};

// `frame` when its longest side is at most `maxSide` (or `maxSide` is 0), else the frame scaled
// bilinearly to that longest side, in proportion, and encoded again. Fails on a frame that does
// not decode.
base::Result<ScreenImage> screenImage(std::string_view frame, int maxSide);

// Standard base64 with padding, as MCP's image content carries its data.
std::string base64(std::string_view bytes);

}  // namespace vistrel
