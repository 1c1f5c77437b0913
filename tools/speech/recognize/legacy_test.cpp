#include "speech/recognize/legacy.h"

#include <gtest/gtest.h>

#include <thread>

#include "scripted_session.h"

namespace murmelo {
namespace {

class ScriptedTask : public LegacyTask {
 public:
  void append(const PcmRef& buffer) override { appended.push_back(buffer->frameLength()); }
  void endAudio() override { ended = true; }
  void cancel() override { cancelled = true; }

  std::vector<uint32_t> appended;
  bool ended = false, cancelled = false;
};

class ScriptedRecognizer : public LegacyRecognizer {
 public:
  ScriptedRecognizer(bool available, bool onDevice, std::shared_ptr<ScriptedTask> task,
                     LegacyRequest& request, LegacyHandler& handler)
      : available_(available),
        onDevice_(onDevice),
        task_(std::move(task)),
        request_(request),
        handler_(handler) {}
  bool available() override { return available_; }
  bool supportsOnDevice() override { return onDevice_; }
  std::shared_ptr<LegacyTask> start(const LegacyRequest& request, LegacyHandler handler) override {
    request_ = request;
    handler_ = std::move(handler);
    return task_;
  }

 private:
  bool available_, onDevice_;
  std::shared_ptr<ScriptedTask> task_;
  LegacyRequest& request_;
  LegacyHandler& handler_;
};

class ScriptedLegacy : public LegacyPlatform {
 public:
  bool authorized() override { return granted; }
  std::unique_ptr<LegacyRecognizer> recognizer(const std::string& locale) override {
    if (locale != "en_US") return nullptr;
    return std::make_unique<ScriptedRecognizer>(available, onDevice, task, request, handler);
  }
  bool punctuationSupported() override { return punctuation; }
  std::string unavailableMessage() override {
    return "Speech recognition isn't available on this Mac right now.";
  }

  bool granted = true, available = true, onDevice = true, punctuation = true;
  std::shared_ptr<ScriptedTask> task = std::make_shared<ScriptedTask>();
  LegacyRequest request;
  LegacyHandler handler;
};

struct Fixture {
  explicit Fixture(std::string locale = "en_US") : session(std::move(locale)) {}

  void start() {
    startLegacy(session, platform);
    session.pump([&] { return session.each != nullptr; });
  }
  // Calls the result handler from a thread of its own, as the platform may.
  void report(std::optional<RecognitionResult> result,
              std::optional<base::Error> error = std::nullopt) {
    std::thread([&] { platform.handler(result, error); }).join();
  }

  ScriptedSession session;
  ScriptedLegacy platform;
};

TEST(Legacy, ChecksBeforeAnythingStarts) {
  struct Case {
    const char* name;
    std::string locale;
    std::function<void(ScriptedLegacy&)> script;
    std::string ended;
  } cases[] = {
      {"permission not granted", "en_US", [](auto& p) { p.granted = false; },
       "error:not-allowed:Speech Recognition is turned off for Halvex."},
      {"no recognizer for the locale", "xx_YY", [](auto&) {},
       "error:unavailable:Speech recognition isn't available on this Mac right now."},
      {"the recognizer is unavailable", "en_US", [](auto& p) { p.available = false; },
       "error:unavailable:Speech recognition isn't available on this Mac right now."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.locale);
    c.script(f.platform);
    f.start();
    EXPECT_EQ(f.session.ended, c.ended);
    EXPECT_FALSE(f.platform.handler) << "no task was started";
    EXPECT_FALSE(f.session.each);
  }
}

TEST(Legacy, TheRequestAsksForWhatTheRecognizerAndSystemOffer) {
  for (bool onDevice : {false, true}) {
    for (bool punctuation : {false, true}) {
      Fixture f;
      f.platform.onDevice = onDevice;
      f.platform.punctuation = punctuation;
      f.start();
      EXPECT_TRUE(f.platform.request.partialResults);
      EXPECT_EQ(f.platform.request.requireOnDevice, onDevice);
      EXPECT_EQ(f.platform.request.punctuation, punctuation);
    }
  }
  // Only a file's reader may be made to wait by the task.
  for (bool fromFile : {false, true}) {
    Fixture f;
    f.session.fromFile = fromFile;
    f.start();
    EXPECT_EQ(f.platform.request.pacedAudio, fromFile);
  }
}

TEST(Legacy, ActionsAndAudioReachTheTask) {
  Fixture f;
  f.start();
  auto b = PcmBuffer::create({44100, 2, SampleLayout::float32}, 4096);
  b->setFrameLength(4096);
  std::thread([&] { f.session.each(b); }).join();
  EXPECT_EQ(f.platform.task->appended, std::vector<uint32_t>{4096}) << "unconverted";
  f.session.finish();
  EXPECT_TRUE(f.platform.task->ended);
  EXPECT_FALSE(f.platform.task->cancelled);
  f.session.cancelAll();
  EXPECT_TRUE(f.platform.task->cancelled);
}

TEST(Legacy, ResultsUpdateTheTranscriptAndAFinalOneEndsTheSession) {
  Fixture f;
  f.start();
  f.report(RecognitionResult{"turn", false});
  f.report(RecognitionResult{"turn", false});
  f.report(std::nullopt);  // neither result nor error: nothing
  f.report(RecognitionResult{"turn on", false});
  ASSERT_TRUE(f.session.pump([&] { return f.session.partials.size() == 2; }));
  f.session.settle();
  EXPECT_FALSE(f.session.ended);
  f.report(RecognitionResult{"turn on the lights", true});
  ASSERT_TRUE(f.session.pumpUntilEnded());
  EXPECT_EQ(f.session.partials,
            (std::vector<std::string>{"turn", "turn on", "turn on the lights"}));
  EXPECT_EQ(f.session.ended, "final:turn on the lights");
}

TEST(Legacy, AnErrorEndsWithTheLastTranscriptOnlyWhileFinishing) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    bool finishing;
    std::string ended;
    int code = 0;
  } cases[] = {
      {"while listening", "hello", false, "error:failed:Speech recognition stopped: gone"},
      {"after stop", " hello there ", true, "final: hello there "},
      {"after stop, nothing recognised", std::nullopt, true, "final:"},
      // A task that never started (its model would not load) is a failure whenever it comes.
      {"model not loaded, after stop", std::nullopt, true,
       "error:failed:Couldn't start speech recognition: gone", kModelNotLoaded},
      {"model not loaded, while listening", std::nullopt, false,
       "error:failed:Couldn't start speech recognition: gone", kModelNotLoaded},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.start();
    if (c.before) f.report(RecognitionResult{*c.before, false});
    f.session.settle();
    if (c.finishing) f.session.finish();
    f.report(std::nullopt, base::Error{"gone", c.code});
    ASSERT_TRUE(f.session.pumpUntilEnded());
    EXPECT_EQ(f.session.ended, c.ended);
  }
}

}  // namespace
}  // namespace murmelo
