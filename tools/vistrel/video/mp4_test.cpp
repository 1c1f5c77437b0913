#include "vistrel/video/mp4.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

namespace {

using namespace std::string_literals;

uint32_t u32(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint32_t u16(std::string_view s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 8 | static_cast<uint8_t>(s[at + 1]);
}

// The boxes inside `s` (a box's body, or a whole segment), as type and body, in order; every
// size must fit exactly.
std::vector<std::pair<std::string, std::string_view>> boxes(std::string_view s) {
  std::vector<std::pair<std::string, std::string_view>> out;
  size_t at = 0;
  while (at < s.size()) {
    EXPECT_GE(s.size() - at, 8u);
    const uint32_t size = u32(s, at);
    EXPECT_GE(size, 8u);
    EXPECT_LE(size, s.size() - at);
    if (size < 8 || size > s.size() - at) return out;
    out.emplace_back(std::string(s.substr(at + 4, 4)), s.substr(at + 8, size - 8));
    at += size;
  }
  return out;
}

// The body of the box at `path` ("moov/trak/tkhd"), skipping `skip` bytes of each container's
// body before its boxes (the sample description's entry count and the like).
std::optional<std::string_view> find(std::string_view s, const std::string& path,
                                     const std::map<std::string, size_t>& skip = {}) {
  const size_t slash = path.find('/');
  const std::string head = path.substr(0, slash);
  for (auto [type, body] : boxes(s)) {
    if (type != head) continue;
    if (slash == std::string::npos) return body;
    auto it = skip.find(head);
    return find(body.substr(it == skip.end() ? 0 : it->second), path.substr(slash + 1), skip);
  }
  return std::nullopt;
}

const VideoFormat kFormat{1180, 2556, 1179, 2555,
                          ParameterSets{"\x67\x42\xc0\x33\xab\xcd"s, "\x68\xce\x3c\x80"s}};
// stsd's entry count; avc1's fixed fields before its own boxes.
const std::map<std::string, size_t> kSkip{{"stsd", 8}, {"avc1", 78}};

TEST(InitSegment, ReadsAsALiveStreamOfOneVideoTrack) {
  const std::string init = initSegment(kFormat);
  std::vector<std::string> top;
  for (auto [type, body] : boxes(init)) top.push_back(type);
  EXPECT_EQ(top, (std::vector<std::string>{"ftyp", "moov"}));
  auto mvhd = find(init, "moov/mvhd");
  ASSERT_TRUE(mvhd);
  EXPECT_EQ(u32(*mvhd, 16), 0u) << "the movie's duration";
  auto mvex = find(init, "moov/mvex");
  ASSERT_TRUE(mvex);
  std::vector<std::string> inMvex;
  for (auto [type, body] : boxes(*mvex)) inMvex.push_back(type);
  EXPECT_EQ(inMvex, std::vector<std::string>{"trex"}) << "no mehd: the length is unknown";
  auto mdhd = find(init, "moov/trak/mdia/mdhd");
  ASSERT_TRUE(mdhd);
  EXPECT_EQ(u32(*mdhd, 12), kVideoTimescale);
}

TEST(InitSegment, TheTrackHeaderHasThePictureAndTheSampleEntryTheCodedSize) {
  const std::string init = initSegment(kFormat);
  auto tkhd = find(init, "moov/trak/tkhd");
  ASSERT_TRUE(tkhd);
  EXPECT_EQ(u32(*tkhd, 76), 1179u << 16);
  EXPECT_EQ(u32(*tkhd, 80), 2555u << 16);
  auto avc1 = find(init, "moov/trak/mdia/minf/stbl/stsd/avc1", kSkip);
  ASSERT_TRUE(avc1);
  EXPECT_EQ(u16(*avc1, 24), 1180u);
  EXPECT_EQ(u16(*avc1, 26), 2556u);
  auto avcC = find(init, "moov/trak/mdia/minf/stbl/stsd/avc1/avcC", kSkip);
  ASSERT_TRUE(avcC);
  EXPECT_EQ(*avcC, "\x01\x42\xc0\x33\xff\xe1\x00\x06"s + kFormat.sets.sps + "\x01\x00\x04"s +
                       kFormat.sets.pps);
}

TEST(Fragment, ItsSampleStartsRightAfterTheHeadWithItsTimesAndFlags) {
  for (bool key : {true, false}) {
    const std::string payload = "\0\0\0\3\x65\x88\x84"s;
    const std::string frag = fragmentHead(7, 123456789012ull, 1500, key, 7) + payload;
    auto top = boxes(frag);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].first, "moof");
    EXPECT_EQ(top[1].first, "mdat");
    EXPECT_EQ(top[1].second, payload);
    EXPECT_EQ(u32(*find(frag, "moof/mfhd"), 4), 7u);
    auto tfdt = find(frag, "moof/traf/tfdt");
    ASSERT_TRUE(tfdt);
    EXPECT_EQ(static_cast<uint8_t>((*tfdt)[0]), 1) << "a 64-bit decode time";
    EXPECT_EQ(uint64_t{u32(*tfdt, 4)} << 32 | u32(*tfdt, 8), 123456789012ull);
    auto trun = find(frag, "moof/traf/trun");
    ASSERT_TRUE(trun);
    EXPECT_EQ(u32(*trun, 4), 1u) << "one sample";
    // The data offset counts from the moof's first byte.
    EXPECT_EQ(frag.substr(u32(*trun, 8)), payload);
    EXPECT_EQ(u32(*trun, 12), 1500u);
    EXPECT_EQ(u32(*trun, 16), 7u);
    EXPECT_EQ(u32(*trun, 20), key ? 0x02000000u : 0x01010000u);
  }
}

}  // namespace

}  // namespace vistrel
