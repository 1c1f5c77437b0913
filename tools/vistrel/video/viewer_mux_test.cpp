#include "vistrel/video/viewer_mux.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

using namespace std::chrono_literals;

uint32_t u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The fragment head's fields: its sequence number and decode time (moof's layout is fixed:
// mfhd, then traf with tfhd and a version 1 tfdt).
struct Head {
  bool init;
  uint32_t sequence;
  uint64_t time;
};
Head read(const std::string& head) {
  const bool init = head.substr(4, 4) == "ftyp";
  size_t at = 0;
  if (init) at = u32(head, 0) + u32(head, u32(head, 0));  // past ftyp and moov
  EXPECT_EQ(head.substr(at + 4, 4), "moof");
  const uint32_t sequence = u32(head, at + 8 + 12);
  const size_t tfdt = at + 8 + 16 + 8 + 16;
  EXPECT_EQ(head.substr(tfdt + 4, 4), "tfdt");
  return {init, sequence, uint64_t{u32(head, tfdt + 12)} << 32 | u32(head, tfdt + 16)};
}

std::shared_ptr<const VideoFormat> format(int w, int h) {
  return std::make_shared<const VideoFormat>(
      VideoFormat{w, h, w, h, {"\x67\x42\xc0\x1f", "\x68\xce"}});
}

VideoSample sample(std::shared_ptr<const VideoFormat> f, MonoClock::time_point at, bool key) {
  return VideoSample{std::move(f), AccessUnit{std::string(5, 'x'), key}, at};
}

TEST(ViewerMux, AnInitSegmentFirstAndWheneverTheFormatIsNew) {
  ViewerMux mux;
  const auto t0 = MonoClock::now();
  const auto a = format(400, 868), sameAsA = format(400, 868), b = format(868, 400);
  EXPECT_TRUE(read(mux.headFor(sample(a, t0, true))).init);
  EXPECT_FALSE(read(mux.headFor(sample(a, t0 + 10ms, false))).init);
  EXPECT_FALSE(read(mux.headFor(sample(sameAsA, t0 + 20ms, true))).init) << "an equal format";
  EXPECT_TRUE(read(mux.headFor(sample(b, t0 + 30ms, true))).init);
  EXPECT_FALSE(read(mux.headFor(sample(b, t0 + 40ms, false))).init);
}

TEST(ViewerMux, ItsTimelineStartsAtZeroAndFollowsTheCodingTimes) {
  ViewerMux mux;
  const auto f = format(400, 868);
  const auto t0 = MonoClock::now();
  struct Case {
    MonoClock::duration after;
    uint32_t sequence;
    uint64_t time;
  } cases[] = {
      {0ms, 1, 0},         {20ms, 2, 1800},
      {2020ms, 3, 181800},  // a still screen between: its time, not a frame's
      {2020ms, 4, 181801},  // the same time: one tick on
      {2021ms, 5, 181890},
  };
  for (const Case& c : cases) {
    const Head h = read(mux.headFor(sample(f, t0 + c.after, c.sequence == 1)));
    EXPECT_EQ(h.sequence, c.sequence);
    EXPECT_EQ(h.time, c.time) << "fragment " << c.sequence;
  }
}

}  // namespace

}  // namespace vistrel
