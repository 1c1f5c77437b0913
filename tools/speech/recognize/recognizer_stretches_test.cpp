#include "speech/recognize/recognizer_stretches.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

// A decoder whose state follows a script of 100 ms steps at 16 kHz: after the audio of step i
// it is in speech or not and holds that step's hypothesis for the open utterance. The stretches
// look at the end of speech every step here.
class ScriptedDecoder : public SpeechDecoder {
 public:
  struct Step {
    bool speech;
    std::string hyp;
  };
  explicit ScriptedDecoder(std::vector<Step> steps) : steps_(std::move(steps)) {}

  base::Result<> process(std::span<const int16_t> samples) override {
    if (samples.size() > 1600) oversized = true;
    processed += samples.size();
    const size_t i = std::min((processed - 1) / 1600, steps_.size() - 1);
    if (steps_[i].hyp == "!") return base::fail("decoder broke");
    speech_ = steps_[i].speech;
    hyp_ = steps_[i].hyp;
    return {};
  }
  bool inSpeech() override {
    ++checks;
    return speech_;
  }
  std::string hypothesis() override {
    ++queries;
    return hyp_;
  }
  base::Result<std::string> endUtterance() override {
    ++utterances;
    return std::exchange(hyp_, "");
  }

  size_t processed = 0;
  int queries = 0, utterances = 0, checks = 0;
  bool oversized = false;

 private:
  std::vector<Step> steps_;
  bool speech_ = false;
  std::string hyp_;
};

std::vector<RecognitionResult> feed(Stretches& s, size_t samples, size_t block) {
  std::vector<int16_t> audio(samples);
  std::vector<RecognitionResult> all;
  for (size_t at = 0; at < samples; at += block) {
    auto got = s.push(std::span(audio).subspan(at, std::min(block, samples - at)));
    EXPECT_TRUE(got.has_value());
    all.insert(all.end(), got->begin(), got->end());
  }
  return all;
}

TEST(Stretches, EachStretchIsVolatileUntilItsEndThenFinalAndLaterOnesBeginWithASpace) {
  ScriptedDecoder d({{false, ""},
                     {true, "turn"},
                     {true, "turn on"},
                     {true, "turn on"},
                     {false, "turn on"},  // end of speech
                     {false, ""},
                     {true, "the"},
                     {true, "the lights"}});
  Stretches s(d, 16000, 1600);  // end looked at every step
  auto pieces = feed(s, 8 * 1600, 4096);
  auto last = s.finish();
  ASSERT_TRUE(last);
  pieces.insert(pieces.end(), last->begin(), last->end());
  EXPECT_EQ(pieces, (std::vector<RecognitionResult>{{"turn", false},
                                                    {"turn on", false},
                                                    {"turn on", true},
                                                    {" the", false},
                                                    {" the lights", false},
                                                    {" the lights", true}}));
  EXPECT_FALSE(d.oversized);
  EXPECT_EQ(d.processed, 8u * 1600u) << "every sample reaches the decoder";
}

TEST(Stretches, TheHypothesisIsRefreshedAtMostEvery100msOfAudio) {
  ScriptedDecoder d({{true, "a"}, {true, "a b"}, {true, "a b c"}});
  Stretches s(d, 16000, 1600);        // end looked at every step
  auto pieces = feed(s, 16000, 160);  // one second in 10 ms blocks
  EXPECT_EQ(d.queries, 10);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces.back(), (RecognitionResult{"a b c", false}));
}

// On the grid PocketSphinx's own continuous decoder reads its input in, whatever the blocks.
TEST(Stretches, TheEndOfSpeechIsLookedAtEvery2048Samples) {
  ScriptedDecoder d({{true, "a"}});
  Stretches s(d, 16000);
  feed(s, 16000, 1000);
  EXPECT_EQ(d.checks, 16000 / 2048);
  EXPECT_EQ(d.queries, 10) << "partials still every 100 ms";
}

TEST(Stretches, StretchesWithoutWordsGiveNothing) {
  ScriptedDecoder d({{true, ""}, {false, ""}, {true, "hello"}, {false, "hello"}, {false, ""}});
  Stretches s(d, 16000, 1600);  // end looked at every step
  auto pieces = feed(s, 5 * 1600, 1600);
  auto last = s.finish();
  ASSERT_TRUE(last);
  EXPECT_TRUE(last->empty());
  EXPECT_EQ(pieces, (std::vector<RecognitionResult>{{"hello", false}, {"hello", true}}))
      << "a first stretch that had no words does not count as the first";
}

TEST(Stretches, ADecoderFailureIsReported) {
  ScriptedDecoder d({{true, "x"}, {true, "!"}});
  Stretches s(d, 16000, 1600);  // end looked at every step
  std::vector<int16_t> audio(3200);
  auto got = s.push(audio);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "decoder broke");
}

}  // namespace
}  // namespace murmelo
