#include "vistrel/video/avc.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

namespace {

using namespace std::string_literals;

const std::string kSps = "\x67\x42\xc0\x33\xab"s;
const std::string kPps = "\x68\xce\x3c\x80"s;
const std::string kIdr = "\x65\x88\x84\x00\x10"s;
const std::string kSlice = "\x41\x9a\x02"s;

std::string lengthPrefixed(const std::string& nal) {
  std::string out(4, '\0');
  out[3] = static_cast<char>(nal.size());
  return out + nal;
}

TEST(AnnexB, SplitsAtBothStartCodesAndKeepsTheParameterSetsApart) {
  const std::string stream = "\0\0\0\1"s + kSps + "\0\0\1"s + kPps + "\0\0\0\1\x09\xf0"s +
                             "\0\0\0\1"s + kIdr + "\0\0\1"s + kIdr;
  ParameterSets sets;
  auto au = fromAnnexB(stream, sets);
  ASSERT_TRUE(au) << au.error().message;
  EXPECT_TRUE(au->key);
  EXPECT_EQ(au->data, lengthPrefixed(kIdr) + lengthPrefixed(kIdr));  // no delimiter, no sets
  EXPECT_EQ(sets.sps, kSps);
  EXPECT_EQ(sets.pps, kPps);
  EXPECT_EQ(codecString(sets), "avc1.42C033");
}

TEST(AnnexB, APictureWithoutParameterSetsLeavesTheKnownOnes) {
  ParameterSets sets{kSps, kPps};
  auto au = fromAnnexB("\0\0\0\1"s + kSlice, sets);
  ASSERT_TRUE(au) << au.error().message;
  EXPECT_FALSE(au->key);
  EXPECT_EQ(au->data, lengthPrefixed(kSlice));
  EXPECT_EQ(sets, (ParameterSets{kSps, kPps}));
}

TEST(AnnexB, RefusesWhatIsNoPicture) {
  for (const std::string& bad : {""s, "\x65\x88"s, "\0\0\1"s + kSps, "\0\0\1\0\0\1"s + kIdr}) {
    ParameterSets sets;
    EXPECT_FALSE(fromAnnexB(bad, sets)) << testing::PrintToString(bad);
  }
}

TEST(AnnexB, AKeyPictureCanCarryTheParameterSetsInBand) {
  EXPECT_EQ(withParameterSets(lengthPrefixed(kIdr), ParameterSets{kSps, kPps}),
            lengthPrefixed(kSps) + lengthPrefixed(kPps) + lengthPrefixed(kIdr));
}

TEST(AnnexB, NoCodecStringFromAShortSps) {
  EXPECT_EQ(codecString(ParameterSets{"\x67\x42"s, kPps}), "");
}

}  // namespace

}  // namespace vistrel
