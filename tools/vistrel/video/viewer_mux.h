// One viewer's side of the muxer: the bytes that go before each of its pictures' payloads (an
// init segment whenever the format is new to this viewer, then the picture's fragment head),
// with its own fragment numbers and its own timeline, which starts at 0 with its first picture
// and follows the time between pictures as they were coded. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vistrel/video/video_stream.h"

namespace vistrel {

// Each picture's duration: a 60th of a second, the fastest the backends publish. A still screen
// sends nothing, so the next picture's decode time may come later than the last one's end; a
// player shows the last picture meanwhile.
inline constexpr uint32_t kSampleDuration = kVideoTimescale / 60;

class ViewerMux {
 public:
  // What goes before `s`'s payload (s.unit.data).
  std::string headFor(const VideoSample& s);

 private:
  std::shared_ptr<const VideoFormat> format_;
  std::optional<MonoClock::time_point> start_;
  uint64_t last_ = 0;
  uint32_t sequence_ = 0;
};

}  // namespace vistrel
