// Frame encoding: every captured JPEG passes through encodeFrame before it is published. Safe to
// call from several capture threads at once.
#pragma once

#include "vistrel/frames/frame.h"
#include "vistrel/frames/presets.h"

namespace vistrel {

// The frame to publish under `cfg`: the very same buffer when nothing needs doing (no width
// limit, no quality, portrait and no island, or an island already black under the pill); at its
// own size, portrait and with no quality, with only the pill's blocks encoded again; else
// decoded, marked with the island pill, scaled to the width limit, turned upright and
// re-encoded (an upright 4:2:0 frame whose island is not being searched without leaving YCbCr:
// encode_ycc.h). Never fails: on a decoding or encoding
// error the input comes back unchanged.
Frame encodeFrame(const Frame& jpeg, const streamCfg& cfg);

}  // namespace vistrel
