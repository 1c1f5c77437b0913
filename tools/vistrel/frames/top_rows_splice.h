// The island's pill painted into a frame that has a restart marker after every row of MCUs (as
// lenstrap writes them): only the rows of MCUs the pill's band needs are read and written again,
// and every later row keeps its bytes as they came, so a full-size frame costs a sliver of a
// decode and an encode instead of reading and writing all its blocks. The rows written again
// are exactly what editTopRows writes for them. Safe on several threads at once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vistrel/frames/jpeg.h"

namespace vistrel {

struct TopRowsSplice {
  bool applies = false;             // the file has a restart marker after every row of MCUs
  std::optional<std::string> jpeg;  // the edited file; none when the edit changed nothing
};

// editTopRows (jpeg.h) on the first rows of MCUs of `jpeg` alone, joined with the rest. Does
// not apply (and reads nothing past the header) to a file laid out otherwise, or whose tables
// would not be the same once its rows are written again; fails where editTopRows fails on the
// rows it reads.
base::Result<TopRowsSplice> spliceTopRows(std::string_view jpeg, int rows, bool fastDct,
                                          const std::function<PixelRect(RgbaImage&)>& edit);

}  // namespace vistrel
