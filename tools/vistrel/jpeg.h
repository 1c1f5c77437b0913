// The JPEG codec: decoding to 8-bit RGBA and encoding baseline JPEG at a quality, through
// libjpeg-turbo's TurboJPEG API. Calls block only on the computation and may run on several
// threads at once: each thread keeps its own codec handles, released when the thread ends.
// The caller owns every image and buffer returned.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "image.h"

// The image in `jpeg` as RGBA (alpha 255), colours converted from the file's colour model.
// Fails on anything that is not a complete, decodable JPEG, warnings included.
Result<RgbaImage> decodeJpeg(std::string_view jpeg);

// `img` as a baseline JPEG (4:2:0) at `quality`, 1 to 100. Fails on an empty image or a
// quality out of range.
Result<std::string> encodeJpeg(const RgbaImage& img, int quality);
