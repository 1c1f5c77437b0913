#include "vistrel/video/viewer_mux.h"

#include <algorithm>
#include <chrono>

namespace vistrel {

std::string ViewerMux::headFor(const VideoSample& s) {
  std::string head;
  if (!format_ || (s.format != format_ && *s.format != *format_)) head = initSegment(*s.format);
  format_ = s.format;
  if (!start_) start_ = s.at;
  const auto since = std::chrono::duration_cast<std::chrono::microseconds>(s.at - *start_).count();
  uint64_t t = static_cast<uint64_t>(std::max<int64_t>(since, 0)) * kVideoTimescale / 1'000'000;
  // Decode times only go forward, even for two pictures coded within one tick.
  if (sequence_ > 0) t = std::max(t, last_ + 1);
  last_ = t;
  head += fragmentHead(++sequence_, t, kSampleDuration, s.unit.key,
                       static_cast<uint32_t>(s.unit.data.size()));
  return head;
}

}  // namespace vistrel
