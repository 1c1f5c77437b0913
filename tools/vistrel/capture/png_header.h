// The header of a PNG image, read to tell a real screenshot from what a failing tool may leave
// behind (nothing, a few bytes, another file). Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace vistrel {

// The width and height in the header of `png`: when it begins with the PNG signature and then a
// whole IHDR chunk, 13 bytes long with a right CRC, of a width and height that are not 0; none
// otherwise. The rest of the image is not read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> pngSize(std::string_view png);

}  // namespace vistrel
