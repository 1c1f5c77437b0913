// PNG encoding of a Canvas with libpng's simplified API (8-bit RGB, the encoder's default
// compression). Stateless; any thread.
#pragma once

#include <string>

#include "devsim/canvas.h"
#include "devsim/files.h"

namespace devsim {

base::Result<std::string> encodePng(const Canvas& c);

}  // namespace devsim
