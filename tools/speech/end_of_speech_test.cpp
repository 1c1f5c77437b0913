#include "speech/end_of_speech.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Clock = EndOfSpeech::Clock;
using V = EndOfSpeech::Verdict;

Clock::time_point at(double seconds) {
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// silence 1.4, wait 8, max 90 (the defaults), the clock started at 0.
EndOfSpeech fresh() { return EndOfSpeech(1.4, 8.0, 90.0, at(0)); }

TEST(EndOfSpeech, NothingHeardEndsOnlyPastWait) {
  auto eos = fresh();
  EXPECT_EQ(eos.check(at(0.2)), std::nullopt);
  EXPECT_EQ(eos.check(at(8.0)), std::nullopt);  // strictly past the limit
  EXPECT_EQ(eos.check(at(8.01)), V::nothing);
}

TEST(EndOfSpeech, SilenceAfterSpeechEnds) {
  auto eos = fresh();
  eos.changed("hello", at(2));
  EXPECT_TRUE(eos.heard());
  EXPECT_EQ(eos.check(at(3.4)), std::nullopt);
  EXPECT_EQ(eos.check(at(3.41)), V::end);
  // Heard speech is never "nothing", even long past `wait`.
  eos.changed("hello there", at(20));
  EXPECT_EQ(eos.check(at(21)), std::nullopt);
  EXPECT_EQ(eos.check(at(21.5)), V::end);
}

TEST(EndOfSpeech, MaxSecondsEndsAChangingTranscript) {
  auto eos = fresh();
  double t = 0;
  for (; t <= 90; t += 1) {
    eos.changed("word " + std::to_string(t), at(t));
    EXPECT_EQ(eos.check(at(t + 0.2)), t + 0.2 > 90 ? std::optional(V::end) : std::nullopt);
  }
  EXPECT_EQ(eos.check(at(90.0)), std::nullopt);
}

TEST(EndOfSpeech, MaxSecondsWithNothingHeardAndALongWait) {
  EndOfSpeech eos(1.4, 200, 5, at(0));
  eos.changed("   ", at(1));
  EXPECT_EQ(eos.check(at(5.0)), std::nullopt);
  EXPECT_EQ(eos.check(at(5.2)), V::nothing);
}

TEST(EndOfSpeech, BlanksMoveLastChangeWithoutHeard) {
  auto eos = fresh();
  eos.changed("hi", at(1));
  eos.changed(" \t\u00a0\u3000", at(2));  // still changes: the quiet time starts again
  EXPECT_EQ(eos.check(at(3.3)), std::nullopt);
  EXPECT_EQ(eos.check(at(3.5)), V::end);

  auto blank = fresh();
  blank.changed(" \n", at(1));
  EXPECT_FALSE(blank.heard());
  EXPECT_EQ(blank.check(at(8.2)), V::nothing);
}

}  // namespace
}  // namespace murmelo
