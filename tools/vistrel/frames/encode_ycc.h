// The scaled road of an upright 4:2:0 frame that stays in YCbCr: decoded a row of MCUs at a
// time to its planes, the pill painted into them, each plane scaled on its own and the planes
// encoded as they are, with no chroma upsampling and no conversion to RGB and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vistrel/frames/island.h"

namespace vistrel {

// `jpeg` scaled to outW × outH (a frame no wider and no higher than it) and encoded as a 4:2:0
// JPEG at `quality`, with the pill `pill` (in the frame's own pixels) painted black. None when
// the frame is not baseline 4:2:0 YCbCr or TurboJPEG's environment settings are set: the RGBA
// road then encodes it. Fails on a frame that does not decode cleanly to its end.
base::Result<std::optional<std::string>> scaledInYcc(std::string_view jpeg, int outW, int outH,
                                                     int quality, std::optional<IslandRect> pill);

}  // namespace vistrel
