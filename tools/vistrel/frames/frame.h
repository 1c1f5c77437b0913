// A frame is one immutable JPEG image shared by reference: the hub, every client queue and every
// response hold the same bytes, and ownership ends with the last holder.
#pragma once

#include <memory>
#include <string>

namespace vistrel {

using Frame = std::shared_ptr<const std::string>;

}  // namespace vistrel
