#include "speech/transcript.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace murmelo
