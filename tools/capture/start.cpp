/*
 * Carries a capture from the first window query to a running stream, or to an exit with a logged
 * reason. start sends the query; answer then hands a target to setUp, schedules another start on
 * the main queue, or gives up. The capturer, stream and worker are members because platform
 * callbacks use them after setUp has returned. runCapture supplies the real query, log and exit,
 * and gives the main thread to the queue.
 */
#include "capture/start.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <fmt/format.h>

#include "capture/log.h"
#include "capture/select.h"
#include "capture/settings.h"
#include "capture/windows.h"

namespace lenstrap {

Starter::Starter(Settings settings, Query query, CapturePlatform& platform,
                 base::EventQueue& mainQueue, CaptureEnv env)
    : settings_(std::move(settings)),
      query_(std::move(query)),
      platform_(platform),
      mainQueue_(mainQueue),
      env_(std::move(env)) {}

void Starter::start(int attempt) {
  // Set once, so that retries are timed from the first attempt and not from their own start.
  if (!firstQuery_) firstQuery_ = env_.now();
  query_([this, attempt](base::Result<Choice> choice) { answer(attempt, std::move(choice)); });
}

void Starter::answer(int attempt, base::Result<Choice> choice) {
  if (!choice) {
    env_.log("sck: no shareable content — grant Screen Recording permission. (" +
             choice.error().message + ")");
    // The explicit return matters: env_.exit is injected and may come back, as it does in the
    // tests.
    return env_.exit(kExitNoContent);
  }
  if (choice->target) return setUp(*choice->target);
  auto spent = env_.now() - *firstQuery_;
  if (!settings_.appName.empty() && attempt < kLastAttempt && spent < kRetryBudget) {
    auto due = (attempt + 1) * kRetryDelay;
    // If attempt 0 is answered after 0.2 s, the next is due at 0.5 s and waits 0.3 s; answered
    // after 0.7 s, the difference is negative and the wait becomes zero.
    auto delay = std::max<CaptureEnv::Clock::duration>(due - spent, {});
    mainQueue_.postAfter(delay, [this, attempt] { start(attempt + 1); });
    return;
  }
  env_.log("sck: " + choice->message);
  env_.exit(kExitNoWindow);
}

void Starter::streamStopped(const std::string& reason) {
  mainQueue_.post([this, reason] { activeCapturer_->streamStopped(reason); });
}

void Starter::setUp(const CaptureTarget& target) {
  auto config = streamConfig(target, settings_.fps, settings_.scale);
  if (!config) {
    env_.log("sck: startCapture failed: " + config.error().message);
    return env_.exit(kExitStartCapture);
  }
  // Created before the stream, because makeStream receives this object as delegate and a reported
  // stop is passed on to activeCapturer_.
  activeCapturer_ = std::make_unique<Capturer>(settings_.quality, platform_.encoder(), env_);
  auto stream = platform_.makeStream(target, *config, *this);
  if (!stream) {
    env_.log("sck: startCapture failed: " + stream.error().message);
    return env_.exit(kExitStartCapture);
  }
  activeStream_ = std::move(*stream);
  worker_.emplace("lenstrap");
  if (auto r = activeStream_->addOutput(*activeCapturer_, *worker_); !r) {
    env_.log("sck: addStreamOutput failed: " + r.error().message);
    return env_.exit(kExitAddOutput);
  }
  // Copied for the callback below: `target` refers into the choice held by answer, which may be
  // gone when the platform reports the start.
  std::string title = target.title.value_or("?");
  std::string app = target.applicationName.value_or("?");
  std::uint32_t id = target.windowID;
  activeStream_->startCapture([this, title, app, id](base::Result<> r) {
    if (!r) {
      env_.log("sck: startCapture failed: " + r.error().message);
      return env_.exit(kExitStartCapture);
    }
    const StreamConfig& c = activeStream_->config();
    env_.log(fmt::format("sck: capturing \"{}\" (window {}, {}) at {}x{} @ {}fps", title, id, app,
                         c.width, c.height, settings_.fps));
  });
}

CaptureTarget targetOf(const Window& w) {
  CaptureTarget t;
  t.windowID = w.windowID;
  t.title = w.title;
  // Without an owner the name stays absent, and the start line shows "?" for it.
  if (w.owningApplication) t.applicationName = w.owningApplication->applicationName;
  t.width = w.frame.width;
  t.height = w.frame.height;
  t.handle = w.handle;
  return t;
}

void runCapture(const Settings& settings, WindowSystem& system, CapturePlatform& platform) {
  // Writes are not guarded: a reader that closes the pipe ends the process at the next frame.
  std::signal(SIGPIPE, SIG_DFL);
  base::EventQueue& mainQueue = base::mainQueue();
  CaptureEnv env;
  env.out = 1;
  env.log = [](std::string_view line) { log(line); };
  env.exit = [](int status) { std::_Exit(status); };
  Starter::Query query = [&settings, &system](std::function<void(base::Result<Choice>)> done) {
    system.shareableContent([&](ContentAnswer answer) {
      if (!answer) return done(std::unexpected(answer.error()));
      Selection s = pickWindow(*answer, settings, system);
      if (s.window) return done(Choice{.target = targetOf(*s.window)});
      done(Choice{.message = s.message});
    });
  };
  Starter starter(settings, std::move(query), platform, mainQueue, std::move(env));
  // Posted rather than called, so attempt 0 runs on the main queue as the retries do.
  mainQueue.post([&] { starter.start(0); });
  base::serveMainThread(mainQueue);
  std::abort();  // the main queue is never stopped
}

}  // namespace lenstrap
