// Bilinear scaling of RGBA frames, with pixel centres at half-pixel positions and every channel
// computed in 64-bit reals, so that a frame scales to the same bytes on every machine (the unit
// is built without floating-point contraction for that reason). Pure functions; any thread.
#pragma once

#include <utility>

#include "image.h"

// The size a W × H frame is sent at under the width limit `maxW`: maxW wide and in proportion
// high (rounded down, at least 1) when 0 < maxW < W, else W × H unchanged.
std::pair<int, int> outputSize(int width, int height, int maxW);

// `src` resampled to outW × outH (both at least 1; src not empty).
RgbaImage scaleBilinear(const RgbaImage& src, int outW, int outH);
