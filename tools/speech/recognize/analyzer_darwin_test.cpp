// The macOS analyzer's C++ side (analyzer_darwin.cpp) under the engine, over a stand-in of its
// Swift layer that answers from threads of its own, as the Swift tasks do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "scripted_session.h"
#include "speech/recognize/analyzer_swift_standin.h"
#include "speech/recognize/recognizer_darwin.h"

namespace murmelo {
namespace {

const PcmFormat kAnalyzerFormat{16000, 1, SampleLayout::int16};

PcmRef buffer(const PcmFormat& format, uint32_t frames) {
  auto b = PcmBuffer::create(format, frames);
  b->setFrameLength(frames);
  return b;
}

struct Fixture {
  explicit Fixture(SwiftScript script, std::string locale = "en_US")
      : swift(std::move(script)), session(std::move(locale)) {}

  SwiftStandIn swift;
  ScriptedSession session;
  std::unique_ptr<AnalyzerPlatform> platform = darwinAnalyzer();
  std::vector<std::string> progress;
  bool legacyStarted = false;

  // Runs the engine's set-up as the set-up thread does, the test's thread playing that thread
  // and then the main one; returns once the audio would flow.
  void start() {
    session.run([&] {
      startAnalyzer(session, *platform,
                    {.startLegacy = [&] { legacyStarted = true; },
                     .progress = [&](std::string_view t) { progress.emplace_back(t); }});
    });
    session.pump([&] { return session.each != nullptr; });
  }
  SwiftRecord& record() { return *swift.record; }
};

TEST(DarwinAnalyzer, VolatileAndFinalResultsMakeTheRunningAndFinalTranscript) {
  Fixture f({.results = {volatileResult("hel"), volatileResult("hello"), finalResult("hello"),
                         volatileResult(" world"), finalResult(" world")}});
  f.start();
  ASSERT_TRUE(f.session.each);
  EXPECT_TRUE(f.progress.empty()) << "the assets were there: no progress event";
  EXPECT_EQ(f.record().createdLocale, "en_US");
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 3; }));
  f.session.settle();
  EXPECT_EQ(f.session.partials, (std::vector<std::string>{"hel", "hello", "hello world"}));
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.ended, "final:hello world");
  EXPECT_TRUE(f.record().called("finalize"));
  EXPECT_FALSE(f.record().called("cancel"));
}

TEST(DarwinAnalyzer, StopWhileTheLastWordsAreVolatileFinalisesThemIntoTheFinal) {
  Fixture f({.results = {finalResult("hello"), volatileResult(" wor")}, .finals = {" world"}});
  f.start();
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 2; }));
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.partials, (std::vector<std::string>{"hello", "hello wor", "hello world"}));
  EXPECT_EQ(f.session.ended, "final:hello world");
}

// Whether or not the failure also ends the results with an error, the session ends with what
// was final.
TEST(DarwinAnalyzer, AFailedFinaliseCancelsAndEndsWithWhatWasFinal) {
  for (bool endingFailsResults : {false, true}) {
    SCOPED_TRACE(endingFailsResults ? "the results fail with it" : "the results go on");
    Fixture f({.finalizeFailure = "no",
               .results = {finalResult("hello"), volatileResult(" wor")},
               .endingFailsResults = endingFailsResults});
    f.start();
    ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 2; }));
    f.session.finish();
    ASSERT_TRUE(f.session.pumpUntilEnded());
    EXPECT_TRUE(f.record().called("cancel"));
    EXPECT_EQ(f.session.ended, "final:hello");
  }
}

TEST(DarwinAnalyzer, ResultsThatFailMidwayEndTheSession) {
  Fixture f({.results = {volatileResult("hel"), resultsFail("the model went away")}});
  f.start();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.partials, std::vector<std::string>{"hel"});
  EXPECT_EQ(f.session.ended, "error:failed:Speech recognition stopped: the model went away");
}

TEST(DarwinAnalyzer, MissingAssetsAreInstalledAfterTheProgressEvent) {
  Fixture f({.assetsMissing = true});
  f.start();
  EXPECT_TRUE(f.record().called("install"));
  EXPECT_EQ(f.progress, std::vector<std::string>{"Getting speech recognition ready\u2026"});
  EXPECT_TRUE(f.session.each) << "ready once installed";
  EXPECT_FALSE(f.session.ended);
}

TEST(DarwinAnalyzer, SetUpFailures) {
  struct Case {
    const char* name;
    SwiftScript script;
    bool progress;
    std::string ended;
  } cases[] = {
      {"asking for the assets fails",
       {.requestFailure = "no reservation left"},
       false,
       "error:unavailable:This Mac couldn't get speech recognition ready: no reservation left"},
      {"installing fails",
       {.assetsMissing = true, .installFailure = "the network is down"},
       true,
       "error:unavailable:This Mac couldn't get speech recognition ready: the network is down"},
      {"no format",
       {.format = std::nullopt},
       false,
       "error:unavailable:Speech recognition isn't available on this Mac."},
      {"a format of samples the converter does not make",
       {.format = murmelo_audio_format{16000, 1, MURMELO_SAMPLES_OTHER, true}},
       false,
       "error:unavailable:Speech recognition isn't available on this Mac."},
      {"the analyzer does not start",
       {.startFailure = "busy"},
       false,
       "error:failed:Couldn't start speech recognition: busy"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.script);
    f.start();
    f.session.settle();
    EXPECT_EQ(f.session.ended, c.ended);
    EXPECT_FALSE(f.session.each) << "no audio after a failed set-up";
    EXPECT_EQ(f.progress.size(), c.progress ? 1u : 0u);
  }
}

TEST(DarwinAnalyzer, AnUnsupportedLocaleHandsTheSessionToTheLegacyEngine) {
  Fixture f({}, "xx_YY");
  f.session.run([&] {
    startAnalyzer(f.session, *f.platform,
                  {.startLegacy = [&] { f.legacyStarted = true; }, .progress = {}});
  });
  ASSERT_TRUE(f.session.pump([&] { return f.legacyStarted; }));
  EXPECT_FALSE(f.session.ended);
  EXPECT_FALSE(f.record().called("create")) << "nothing of the analyzer was made";
}

TEST(DarwinAnalyzer, TheAnalysisIsMadeInTheAnalyzersOwnFormat) {
  SwiftScript script;
  script.format = murmelo_audio_format{44100, 2, MURMELO_SAMPLES_FLOAT32, false};
  Fixture f(script);
  f.start();
  ASSERT_TRUE(f.record().createdFormat);
  EXPECT_EQ(f.record().createdFormat->sample_rate, 44100);
  EXPECT_EQ(f.record().createdFormat->channels, 2u);
  EXPECT_EQ(f.record().createdFormat->sample_type, MURMELO_SAMPLES_FLOAT32);
  EXPECT_FALSE(f.record().createdFormat->interleaved) << "as the analyzer named it";
}

// From the capture thread: buffers already in the analyzer's format cross as they are, without a
// copy; others are converted first; every one is released once, after the analyzer took it.
TEST(DarwinAnalyzer, AudioCrossesInOrderWithoutACopyAndIsReleasedOnce) {
  Fixture f({});
  f.start();
  std::vector<PcmRef> sent{buffer(kAnalyzerFormat, 1600), buffer(kAnalyzerFormat, 3200),
                           buffer({48000, 2, SampleLayout::float32}, 4800)};
  std::thread capture([&] {
    for (auto& b : sent) f.session.each(b);
  });
  capture.join();
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.ended, "final:");
  std::lock_guard lock(f.record().mu);
  ASSERT_EQ(f.record().pushed.size(), 3u);
  EXPECT_EQ(f.record().pushed[0].samples, sent[0]->int16s().data());
  EXPECT_EQ(f.record().pushed[0].frames, 1600u);
  EXPECT_EQ(f.record().pushed[1].samples, sent[1]->int16s().data());
  EXPECT_GT(f.record().pushed[2].frames, 0u) << "the 48 kHz stereo buffer, converted";
  EXPECT_TRUE(f.record().inputClosed);
  EXPECT_EQ(f.record().samplesReleased, 3u);
  for (auto& b : sent) EXPECT_EQ(b.use_count(), 1) << "nothing keeps the buffer any more";
}

// A file's reader is paced: while the analyzer takes nothing, no more than the engine's limit
// waits in the analyzer's queue, and nothing is lost once it takes again.
TEST(DarwinAnalyzer, AFileIsPacedToTheAnalyzerAndLosesNothing) {
  Fixture f({.holdsInput = true});
  f.session.fromFile = true;
  f.start();
  constexpr uint32_t kBuffers = 60;
  std::atomic<uint32_t> read = 0;
  std::thread reader([&] {
    for (uint32_t n = 1; n <= kBuffers; ++n, ++read) f.session.each(buffer(kAnalyzerFormat, n));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(f.record().mu);
    EXPECT_LE(f.record().pushed.size(), kPacedBuffers);
  }
  EXPECT_LT(read, kBuffers) << "the reader waits";
  f.swift.letInputThrough();
  reader.join();
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  std::lock_guard lock(f.record().mu);
  ASSERT_EQ(f.record().pushed.size(), kBuffers);
  for (uint32_t i = 0; i < kBuffers; ++i) EXPECT_EQ(f.record().pushed[i].frames, i + 1);
  EXPECT_EQ(f.record().taken, kBuffers);
}

TEST(DarwinAnalyzer, CancelStopsTheAnalyzerAndTheInput) {
  Fixture f({.holdsInput = true});
  f.start();
  f.session.each(buffer(kAnalyzerFormat, 100));
  f.session.cancelAll();
  for (int i = 0; i < 500 && !f.record().called("cancel"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(f.record().called("cancel"));
  for (int i = 0; i < 500 && !f.record().called("close_input"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(f.record().called("close_input"));
}

}  // namespace
}  // namespace murmelo
