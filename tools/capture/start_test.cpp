#include "capture/start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

#include "capture/windows.h"
#include "recording_env.h"

namespace lenstrap {
namespace {

using namespace std::chrono_literals;

TEST(Start, TheTargetIsTheChosenWindowWithItsPlatformHandle) {
  auto handle = std::make_shared<int>(7);
  Window w{.windowID = 42,
           .title = "iPhone 15",
           .windowLayer = 0,
           .frame = {10, 20, 400.5, 300.25},
           .owningApplication = OwningApp{"Simulator", "com.apple.iphonesimulator"},
           .handle = handle};
  CaptureTarget t = targetOf(w);
  EXPECT_EQ(t.windowID, 42u);
  EXPECT_EQ(t.title, "iPhone 15");
  EXPECT_EQ(t.applicationName, "Simulator");
  EXPECT_EQ(t.width, 400.5);
  EXPECT_EQ(t.height, 300.25);
  EXPECT_EQ(t.handle, handle);  // the SCWindow on macOS: the stream is built from it

  w.owningApplication.reset();
  w.title.reset();
  t = targetOf(w);
  EXPECT_FALSE(t.applicationName);
  EXPECT_FALSE(t.title);
}

struct EchoEncoder : JpegEncoder {
  base::Result<std::string> encode(const Sample& s, double) override {
    return std::string(reinterpret_cast<const char*>(s.pixels), s.width);
  }
};

// A platform whose stream is scripted: it records what it was made with, fails where told, and
// delivers the samples it is given on the worker the output was attached with.
struct ScriptedPlatform : CapturePlatform {
  struct Stream : CaptureStream {
    ScriptedPlatform& p;
    StreamConfig cfg;
    explicit Stream(ScriptedPlatform& owner, StreamConfig c) : p(owner), cfg(c) {}
    const StreamConfig& config() const override { return cfg; }
    base::Result<> addOutput(StreamOutput& out, base::SerialWorker& on) override {
      if (!p.addOutputError.empty()) return base::fail(p.addOutputError);
      p.output = &out;
      p.worker = &on;
      return {};
    }
    void startCapture(std::function<void(base::Result<>)> done) override {
      // The answer comes on a thread of the platform's own.
      std::thread([done, err = p.startError] {
        done(err.empty() ? base::Result<>{} : base::fail(err));
      }).join();
    }
  };

  base::Result<std::unique_ptr<CaptureStream>> makeStream(const CaptureTarget& t,
                                                          const StreamConfig& c,
                                                          StreamDelegate& d) override {
    target = t;
    delegate = &d;
    return std::make_unique<Stream>(*this, c);
  }
  JpegEncoder& encoder() override { return enc; }

  void deliver(std::string bytes) {
    worker->post([this, bytes] {
      Sample s;
      s.status = kFrameComplete;
      s.pixels = reinterpret_cast<const std::uint8_t*>(bytes.data());
      s.width = static_cast<int>(bytes.size());
      s.height = 1;
      s.stride = bytes.size();
      output->streamSample(s);
    });
  }

  EchoEncoder enc;
  std::string addOutputError, startError;
  CaptureTarget target;
  StreamDelegate* delegate = nullptr;
  StreamOutput* output = nullptr;
  base::SerialWorker* worker = nullptr;
};

Settings withApp(std::string app) {
  Settings s;
  s.appName = std::move(app);
  return s;
}

CaptureTarget simulatorWindow() {
  return {42, "iPhone 15 Pro – iOS 17.0", "Simulator", 400.5, 300.25, nullptr};
}

// Answers every query from `answers`, in turn (the last one repeats), counting the queries.
struct ScriptedQuery {
  explicit ScriptedQuery(std::vector<base::Result<Choice>> a) : answers(std::move(a)) {}
  std::vector<base::Result<Choice>> answers;
  std::vector<base::EventQueue::Clock::time_point> times;
  Starter::Query query() {
    return [this](std::function<void(base::Result<Choice>)> done) {
      times.push_back(base::EventQueue::Clock::now());
      done(answers.at(std::min(times.size(), answers.size()) - 1));
    };
  }
};

TEST(Start, QueryErrorExits2WithTheErrorInParentheses) {
  testing::RecordingEnv rec;
  ScriptedPlatform platform;
  base::EventQueue main;
  ScriptedQuery q{{base::fail("no content and no error")}};
  Starter s(withApp("Simulator"), q.query(), platform, main, rec.env);
  s.start(0);
  EXPECT_EQ(rec.logged(),
            std::vector<std::string>{"sck: no shareable content — grant Screen "
                                     "Recording permission. (no content and no error)"});
  EXPECT_EQ(rec.exited(), std::vector<int>{2});
  EXPECT_EQ(main.pending(), 0u);  // no retry, even with --app
}

TEST(Start, MissingWindowRetriesOnlyWithAppAndBelowAttempt20) {
  struct Case {
    std::string app;
    int attempt;
    bool retries;
  } cases[] = {
      {"", 0, false}, {"", 5, false}, {"Simulator", 0, true}, {"x", 19, true}, {"x", 20, false}};
  for (const auto& c : cases) {
    testing::RecordingEnv rec;
    ScriptedPlatform platform;
    base::EventQueue main;
    ScriptedQuery q{{Choice{.message = "no Simulator window found (open the simulator first)."}}};
    Starter s(withApp(c.app), q.query(), platform, main, rec.env);
    s.start(c.attempt);
    SCOPED_TRACE(c.app + " attempt " + std::to_string(c.attempt));
    EXPECT_EQ(main.pending(), c.retries ? 1u : 0u);
    if (c.retries) {
      EXPECT_TRUE(rec.exited().empty());
      EXPECT_TRUE(rec.logged().empty());
    } else {
      EXPECT_EQ(rec.exited(), std::vector<int>{3});
      EXPECT_EQ(rec.logged(), std::vector<std::string>{
                                  "sck: no Simulator window found (open the simulator first)."});
    }
  }
}

TEST(Start, RetriesHalfASecondApartOnTheMainQueueUntilTheWindowOpens) {
  testing::RecordingEnv rec;
  ScriptedPlatform platform;
  base::EventQueue main;
  std::thread serving([&] { main.run(); });
  std::promise<void> started;
  rec.env.log = [&](std::string_view line) {
    if (line.starts_with("sck: capturing")) started.set_value();
  };
  ScriptedQuery q{{Choice{.message = "no on-screen window for app \"Simulator\""},
                   Choice{.message = "no on-screen window for app \"Simulator\""},
                   Choice{.target = simulatorWindow()}}};
  Starter s(withApp("Simulator"), q.query(), platform, main, rec.env);
  main.post([&] { s.start(0); });
  ASSERT_EQ(started.get_future().wait_for(10s), std::future_status::ready);
  main.stop();
  serving.join();
  ASSERT_EQ(q.times.size(), 3u);
  EXPECT_GE(q.times[1] - q.times[0], 500ms);
  EXPECT_GE(q.times[2] - q.times[1], 500ms);
  EXPECT_TRUE(rec.exited().empty());
}

TEST(Start, SlowQueriesRetryAtOnceAndGiveUpWhenTheBudgetIsSpent) {
  testing::RecordingEnv rec;
  ScriptedPlatform platform;
  base::EventQueue main;
  std::thread serving([&] { main.run(); });
  std::promise<void> ended;
  rec.env.exit = [&](int status) {
    EXPECT_EQ(status, 3);
    ended.set_value();
  };
  ScriptedQuery q{{Choice{.message = "no on-screen window for app \"nosuch\""}}};
  auto slow = [&](std::function<void(base::Result<Choice>)> done) {
    rec.clock += 700ms;  // each query takes longer than the delay between two
    q.query()(std::move(done));
  };
  Starter s(withApp("nosuch"), slow, platform, main, rec.env);
  main.post([&] { s.start(0); });
  ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
  main.stop();
  serving.join();
  // Answers at 0.7, 1.4 ... 10.5 s: the first one past 10 s ends the retries. Each attempt is late
  // when its query is answered, so the next one starts at once, not half a second later (that
  // would take 7 s here).
  EXPECT_EQ(q.times.size(), 15u);
  EXPECT_LT(q.times.back() - q.times.front(), 3500ms);
  EXPECT_EQ(rec.logged(), std::vector<std::string>{"sck: no on-screen window for app \"nosuch\""});
}

TEST(Start, ConfiguresTheStreamAndWritesTheStartLine) {
  testing::RecordingEnv rec;
  ScriptedPlatform platform;
  base::EventQueue main;
  ScriptedQuery q{{Choice{.target = simulatorWindow()}}};
  Settings settings;
  settings.fps = 60;
  settings.quality = 0.85;
  settings.scale = 2;
  Starter s(settings, q.query(), platform, main, rec.env);
  s.start(0);
  ASSERT_NE(platform.output, nullptr);
  EXPECT_EQ(platform.target.windowID, 42u);
  EXPECT_EQ(rec.logged(), std::vector<std::string>{
                              "sck: capturing \"iPhone 15 Pro – iOS 17.0\" (window 42, Simulator) "
                              "at 801x600 @ 60fps"});
  EXPECT_TRUE(rec.exited().empty());

  // Samples go out in the order delivered, as records on the output.
  for (std::string b : {"one", "two", "three"}) platform.deliver(b);
  std::promise<void> drained;
  platform.worker->post([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_EQ(rec.output(), std::string("\0\0\0\3one\0\0\0\3two\0\0\0\5three", 23));

  // The stop comes on a thread of the platform's and is handled on the main queue.
  std::thread([&] { platform.delegate->streamStopped("The window was closed"); }).join();
  EXPECT_TRUE(rec.exited().empty());
  main.post([&] { main.stop(); });
  main.run();
  EXPECT_EQ(rec.logged().back(), "sck: stream stopped: The window was closed");
  EXPECT_EQ(rec.exited(), std::vector<int>{1});
}

TEST(Start, StartLineNamesAMissingTitleAndApplicationWithQuestionMarks) {
  testing::RecordingEnv rec;
  ScriptedPlatform platform;
  base::EventQueue main;
  ScriptedQuery q{
      {Choice{.target = CaptureTarget{7, std::nullopt, std::nullopt, 100, 50, nullptr}}}};
  Starter s(Settings{}, q.query(), platform, main, rec.env);
  s.start(0);
  EXPECT_EQ(rec.logged(),
            std::vector<std::string>{"sck: capturing \"?\" (window 7, ?) at 100x50 @ 30fps"});
}

TEST(Start, FailuresToAttachOrStartExitWithTheirStatus) {
  struct Case {
    std::string addError, startError;
    CaptureTarget target;
    int status;
    std::string line;
  } cases[] = {
      {"no queue", "", simulatorWindow(), 4, "sck: addStreamOutput failed: no queue"},
      {"", "window gone", simulatorWindow(), 5, "sck: startCapture failed: window gone"},
      {"",
       "",
       {1, "t", "a", std::numeric_limits<double>::infinity(), 10, nullptr},
       5,
       "sck: startCapture failed: a infx10 window at scale 1 has no representable size"},
  };
  for (const auto& c : cases) {
    testing::RecordingEnv rec;
    ScriptedPlatform platform;
    platform.addOutputError = c.addError;
    platform.startError = c.startError;
    base::EventQueue main;
    ScriptedQuery q{{Choice{.target = c.target}}};
    Starter s(Settings{}, q.query(), platform, main, rec.env);
    s.start(0);
    EXPECT_EQ(rec.exited(), std::vector<int>{c.status}) << c.line;
    EXPECT_EQ(rec.logged(), std::vector<std::string>{c.line});
  }
}

TEST(StreamConfig, HoldsTheWindowRateDepthCursorFormatAndScaledSize) {
  auto c = streamConfig(simulatorWindow(), 1, 2.0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->windowID, 42u);
  EXPECT_EQ(c->intervalValue, 1);
  EXPECT_EQ(c->intervalTimescale, 1);
  EXPECT_EQ(c->queueDepth, 6);
  EXPECT_FALSE(c->showsCursor);
  EXPECT_EQ(c->pixelFormat, 0x42475241u);  // 'BGRA'
  EXPECT_EQ(c->width, 801);
  EXPECT_EQ(c->height, 600);
  EXPECT_EQ(streamConfig(simulatorWindow(), 60, 1.0)->intervalTimescale, 60);
  EXPECT_EQ(streamConfig(simulatorWindow(), std::int64_t{1} << 40, 1.0)->intervalTimescale,
            std::numeric_limits<std::int32_t>::max());
  EXPECT_FALSE(streamConfig(simulatorWindow(), 30, 1e300));
}

TEST(StreamConfig, TicksNoFasterThanOnceAMillisecond) {
  struct Case {
    std::int64_t fps;
    std::chrono::nanoseconds interval;
  } cases[] = {{1, 1s},
               {60, 16'666'666ns},
               {1000, 1ms},
               {1'000'000, 1ms},
               {std::numeric_limits<std::int32_t>::max(), 1ms}};
  for (const auto& c : cases)
    EXPECT_EQ(tickInterval(*streamConfig(simulatorWindow(), c.fps, 1.0)), c.interval) << c.fps;
}

}  // namespace
}  // namespace lenstrap
