// A scripted listening session for the engines' unit tests: it records what an engine does with
// the session (partials written by the session's own rule, the actions, the feed, the end) and
// serves posted work on the test's thread, which plays the main thread. `done` and `exitWithError`
// end the process in the real session; here they throw `Ended`, which `pump` catches, so nothing
// after them runs either. Test code only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/engine.h"
#include "speech/transcript.h"

namespace murmelo {

struct Ended {};

class ScriptedSession : public EngineSession {
 public:
  explicit ScriptedSession(std::string locale = "en_US") : locale_(std::move(locale)) {}

  const std::string& locale() const override { return locale_; }
  bool finishing() const override { return finishing_; }
  bool readsFile() const override { return fromFile; }
  void setFinishInput(std::function<void()> action) override { finishInput = std::move(action); }
  void setCancelAll(std::function<void()> action) override { cancelAll = std::move(action); }
  void update(const std::string& transcript) override {
    if (shown_.changed(transcript)) partials.push_back(transcript);
  }
  void feed(EachBuffer fed) override { each = std::move(fed); }
  [[noreturn]] void done(const std::string& text) override { end("final:" + text); }
  [[noreturn]] void exitWithError(const std::string& code, const std::string& message) override {
    end("error:" + code + ":" + message);
  }
  void post(std::function<void()> work) override {
    // Notified under the lock: the test may destroy the session as soon as it has run this work.
    std::lock_guard lock(mu_);
    work_.push_back(std::move(work));
    posted_.notify_all();
  }

  // "stop": what the session's `finish` does to the engine.
  void finish() {
    finishing_ = true;
    if (finishInput) finishInput();
  }

  // Runs posted work on this thread until `until` holds after a piece of work, the session has
  // ended, or `within` passes. Returns whether `until` holds.
  bool pump(const std::function<bool()>& until,
            std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!until() && !ended) {
      std::function<void()> work;
      {
        std::unique_lock lock(mu_);
        if (!posted_.wait_until(lock, deadline, [&] { return !work_.empty(); })) return until();
        work = std::move(work_.front());
        work_.pop_front();
      }
      try {
        work();
      } catch (const Ended&) {
      }
    }
    return until();
  }
  // Serves what is queued now and what it posts in turn, for a short while.
  void settle() {
    pump([] { return false; }, std::chrono::milliseconds(100));
  }
  bool pumpUntilEnded() {
    return pump([&] { return ended.has_value(); });
  }

  // Runs `f` as a caller on the main thread would, catching the end.
  void run(const std::function<void()>& f) {
    try {
      f();
    } catch (const Ended&) {
    }
  }

  std::vector<std::string> partials;
  std::function<void()> finishInput, cancelAll;
  EachBuffer each;
  std::optional<std::string> ended;
  bool fromFile = false;

 private:
  [[noreturn]] void end(std::string how) {
    if (!ended) ended = std::move(how);
    throw Ended{};
  }

  std::string locale_;
  bool finishing_ = false;
  ChangeFilter shown_;
  std::mutex mu_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> work_;
};

}  // namespace murmelo
