#include "speech/recognize/analyzer.h"

#include <gtest/gtest.h>

#include <thread>

#include "scripted_session.h"

namespace murmelo {
namespace {

using Results = Channel<base::Result<RecognitionResult>>;

// The analyzer as a script: results are pushed by the test; finalising delivers `tail` as final
// results (or fails with `finalizeError`) and ends the results.
class ScriptedAnalysis : public Analysis {
 public:
  base::Result<> start(std::shared_ptr<AnalyzerInput> in) override {
    input = std::move(in);
    if (startError) return base::fail(*startError);
    return {};
  }
  base::Result<std::optional<RecognitionResult>> nextResult() override {
    auto next = results.pop();
    if (!next) return std::nullopt;
    if (!*next) return std::unexpected(next->error());
    return **next;
  }
  base::Result<> finalizeThroughEndOfInput() override {
    if (finalizeError) return base::fail(*finalizeError);
    for (auto& t : tail) results.push(RecognitionResult{t, true});
    results.close();
    return {};
  }
  void cancelAndFinishNow() override {
    cancelled = true;
    results.close();
  }

  Results results;
  std::shared_ptr<AnalyzerInput> input;
  std::optional<std::string> startError, finalizeError;
  std::vector<std::string> tail;
  std::atomic<bool> cancelled = false;
};

class ScriptedAnalyzer : public AnalyzerPlatform {
 public:
  std::optional<std::string> supportedLocale(const std::string& locale) override {
    if (locale != "en_US") return std::nullopt;
    return "en-US";
  }
  base::Result<bool> needsInstallation(const std::string&) override {
    if (requestError) return base::fail(*requestError);
    return missing;
  }
  base::Result<> install(const std::string&) override {
    installed = true;
    if (installError) return base::fail(*installError);
    return {};
  }
  std::optional<PcmFormat> bestFormat(const std::string&) override { return format; }
  std::function<PcmRef(const PcmRef&)> converter(const PcmFormat& target) override {
    // Buffers of one frame stand for the ones that cannot be converted.
    return [target](const PcmRef& in) -> PcmRef {
      if (in->frameLength() == 1) return nullptr;
      auto out = PcmBuffer::create(target, in->frameLength());
      out->setFrameLength(in->frameLength());
      return out;
    };
  }
  std::string notReadyMessage(const std::string& reason) override {
    return "This Mac couldn't get speech recognition ready: " + reason;
  }
  std::string noFormatMessage() override {
    return "Speech recognition isn't available on this Mac.";
  }
  std::unique_ptr<Analysis> analysis(const std::string& locale, const PcmFormat&) override {
    createdFor = locale;
    auto a = std::make_unique<ScriptedAnalysis>();
    a->startError = startError;
    a->finalizeError = finalizeError;
    a->tail = tail;
    current = a.get();
    return a;
  }

  bool missing = false, installed = false;
  std::optional<std::string> requestError, installError, startError, finalizeError;
  std::optional<PcmFormat> format = PcmFormat{16000, 1, SampleLayout::int16};
  std::vector<std::string> tail;
  std::string createdFor;
  ScriptedAnalysis* current = nullptr;
};

PcmRef frames(uint32_t n) {
  auto b = PcmBuffer::create({48000, 2, SampleLayout::float32}, n);
  b->setFrameLength(n);
  return b;
}

struct Fixture {
  explicit Fixture(std::string locale = "en_US") : session(std::move(locale)) {}
  // Ends a results job that is still waiting, so that no thread outlives the test's objects.
  ~Fixture() {
    if (platform.current) platform.current->results.close();
  }

  ScriptedSession session;
  ScriptedAnalyzer platform;
  std::vector<std::string> progress;
  bool legacyStarted = false;

  void start() {
    session.run([&] {
      startAnalyzer(session, platform,
                    {.startLegacy = [&] { legacyStarted = true; },
                     .progress = [&](std::string_view t) { progress.emplace_back(t); }});
    });
    session.pump([&] { return session.each != nullptr; });
  }
  void result(std::string text, bool isFinal) {
    platform.current->results.push(RecognitionResult{std::move(text), isFinal});
  }
};

TEST(Analyzer, VolatileAndFinalResultsMakeTheRunningAndFinalTranscript) {
  Fixture f;
  f.start();
  ASSERT_TRUE(f.session.each);
  EXPECT_TRUE(f.progress.empty()) << "assets were installed: no progress event";
  EXPECT_EQ(f.platform.createdFor, "en-US");
  f.result("hel", false);
  f.result("hello", false);
  f.result("hello", true);
  f.result(" world", false);
  f.result(" world", true);
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 3; }));
  f.session.settle();
  EXPECT_EQ(f.session.partials, (std::vector<std::string>{"hel", "hello", "hello world"}));
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.ended, "final:hello world");
  EXPECT_FALSE(f.platform.current->cancelled);
}

TEST(Analyzer, FinishingFinalisesTheVolatileWordsIntoTheFinal) {
  Fixture f;
  f.platform.tail = {" world"};
  f.start();
  f.result("hello", true);
  f.result(" wor", false);
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 2; }));
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.partials, (std::vector<std::string>{"hello", "hello wor", "hello world"}));
  EXPECT_EQ(f.session.ended, "final:hello world");
}

TEST(Analyzer, AFailedFinaliseCancelsAndEndsWithTheFinalisedTextOnly) {
  Fixture f;
  f.platform.finalizeError = "no";
  f.start();
  f.result("hello", true);
  f.result(" wor", false);
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 2; }));
  f.session.finish();
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_TRUE(f.platform.current->cancelled);
  EXPECT_EQ(f.session.ended, "final:hello");
}

TEST(Analyzer, FailingResultsEndTheSession) {
  Fixture f;
  f.start();
  f.result("hel", false);
  f.platform.current->results.push(base::fail("decoder gone"));
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.partials, std::vector<std::string>{"hel"});
  EXPECT_EQ(f.session.ended, "error:failed:Speech recognition stopped: decoder gone");
}

TEST(Analyzer, SetUpFailures) {
  struct Case {
    const char* name;
    std::function<void(ScriptedAnalyzer&)> script;
    bool progress;
    std::string ended;
  } cases[] = {
      {"asking for the assets fails", [](auto& p) { p.requestError = "no inventory"; }, false,
       "error:unavailable:This Mac couldn't get speech recognition ready: no inventory"},
      {"installing fails",
       [](auto& p) {
         p.missing = true;
         p.installError = "install the package x";
       },
       true,
       "error:unavailable:This Mac couldn't get speech recognition ready: install the package x"},
      {"no format", [](auto& p) { p.format.reset(); }, false,
       "error:unavailable:Speech recognition isn't available on this Mac."},
      {"the analyzer does not start", [](auto& p) { p.startError = "busy"; }, false,
       "error:failed:Couldn't start speech recognition: busy"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.script(f.platform);
    f.start();
    f.session.settle();
    EXPECT_EQ(f.session.ended, c.ended);
    EXPECT_FALSE(f.session.each) << "no audio after a failed set-up";
    EXPECT_EQ(f.progress.size(), c.progress ? 1u : 0u);
  }
}

TEST(Analyzer, MissingAssetsAreInstalledAfterTheProgressEvent) {
  Fixture f;
  f.platform.missing = true;
  f.start();
  EXPECT_TRUE(f.platform.installed);
  EXPECT_EQ(f.progress, std::vector<std::string>{"Getting speech recognition ready\u2026"});
  EXPECT_TRUE(f.session.each);
  EXPECT_FALSE(f.session.ended);
}

TEST(Analyzer, AnUnsupportedLocaleHandsTheSessionToTheLegacyEngine) {
  Fixture f("xx_YY");
  f.session.run([&] {
    startAnalyzer(f.session, f.platform,
                  {.startLegacy = [&] { f.legacyStarted = true; }, .progress = {}});
  });
  ASSERT_TRUE(f.session.pump([&] { return f.legacyStarted; }));
  EXPECT_FALSE(f.session.ended);
  EXPECT_FALSE(f.session.finishInput);
  EXPECT_EQ(f.platform.current, nullptr) << "nothing of the analyzer was made";
}

TEST(Analyzer, AudioIsConvertedAndQueuedInOrderAndUnconvertibleBuffersDropped) {
  Fixture f;
  f.start();
  AnalyzerInput& input = *f.platform.current->input;
  // From another thread, as the capture thread does, with nobody reading yet.
  std::thread capture([&] {
    for (uint32_t n : {100u, 1u, 200u, 300u}) f.session.each(frames(n));
  });
  capture.join();
  f.session.finish();
  std::vector<uint32_t> got;
  while (auto b = input.pop()) {
    EXPECT_EQ((*b)->format(), (PcmFormat{16000, 1, SampleLayout::int16}));
    got.push_back((*b)->frameLength());
  }
  EXPECT_EQ(got, (std::vector<uint32_t>{100, 200, 300})) << "finishing closed the queue after them";
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.ended, "final:");
}

TEST(Analyzer, CancelClosesTheInputAndCancelsTheAnalyzer) {
  Fixture f;
  f.start();
  f.session.cancelAll();
  EXPECT_FALSE(f.platform.current->input->pop());
  for (int i = 0; i < 500 && !f.platform.current->cancelled; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(f.platform.current->cancelled);
}

TEST(AnalyzerQueue, PushesNeverBlockAndComeOutInOrderUntilTheClose) {
  Channel<int> q;
  for (int i = 0; i < 100000; ++i) q.push(i);  // nobody reads: an unbounded queue takes them all
  std::vector<int> seen;
  std::thread reader([&] {
    while (auto v = q.pop()) seen.push_back(*v);
  });
  for (int i = 100000; i < 200000; ++i) q.push(i);
  q.close();
  reader.join();
  ASSERT_EQ(seen.size(), 200000u);
  for (int i = 0; i < 200000; ++i) ASSERT_EQ(seen[i], i);
  q.push(1);
  EXPECT_FALSE(q.pop()) << "nothing is taken after the close";
}

}  // namespace
}  // namespace murmelo
