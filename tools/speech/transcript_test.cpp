#include "speech/transcript.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace murmelo {
namespace {

TEST(RunningTranscript, IsTheFinalResultsThenTheLatestVolatileOne) {
  struct Step {
    RecognitionResult result;
    const char* transcript;
    const char* finals;
  } steps[] = {
      {{"turn", false}, "turn", ""},
      {{"turn on", false}, "turn on", ""},  // a volatile result replaces the one before
      {{"turn on", true}, "turn on", "turn on"},
      {{" the", false}, "turn on the", "turn on"},
      {{" the lights", true}, "turn on the lights", "turn on the lights"},
      {{" hm", false}, "turn on the lights hm", "turn on the lights"},
  };
  RunningTranscript t;
  for (const auto& s : steps) {
    EXPECT_EQ(t.add(s.result), s.transcript) << s.result.text;
    EXPECT_EQ(t.finals(), s.finals) << s.result.text;
  }
}

TEST(ChangeFilter, LetsThroughOnlyWhatDiffersFromTheLastTextLetThrough) {
  ChangeFilter f;
  std::vector<std::string> through;
  for (const char* text : {"", "a", "a", "a b", "a", "a"})
    if (f.changed(text)) through.emplace_back(text);
  EXPECT_EQ(through, (std::vector<std::string>{"a", "a b", "a"}));
  f.reset();
  EXPECT_FALSE(f.changed(""));
  EXPECT_TRUE(f.changed("a"));
}

// The legacy task's reports from the decoder's stretches: each changed running transcript once,
// no piece twice, and the final results alone at the end.
TEST(WholeTranscript, ReportsEachChangedTranscriptOnceAndTheFinalResultsAtTheEnd) {
  struct Step {
    RecognitionResult piece;
    std::optional<std::string> reported;
  } steps[] = {
      {{"hello", false}, "hello"},
      {{"hello", true}, std::nullopt},  // the same text, now final: nothing new to show
      {{" world", false}, "hello world"},
      {{" world", false}, std::nullopt},
      {{" world", true}, std::nullopt},
      {{" again", false}, "hello world again"},
      {{"", true}, "hello world"},  // the stretch's final came out empty: its guess goes
      {{" end", true}, "hello world end"},
  };
  WholeTranscript t;
  for (const auto& s : steps) EXPECT_EQ(t.add(s.piece), s.reported) << s.piece.text;
  EXPECT_EQ(t.final(), "hello world end");
}

}  // namespace
}  // namespace murmelo
