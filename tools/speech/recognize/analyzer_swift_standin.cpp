#include "speech/recognize/analyzer_swift_standin.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

namespace murmelo {
namespace {

template <class F>
void later(F work) {
  std::thread(std::move(work)).detach();
}

// One analysis: the script's results on one thread, the input taken on another. Everything the
// threads touch is owned here, so a thread that outlives the test's objects finds it alive.
struct FakeAnalysis {
  FakeAnalysis(SwiftScript s, std::shared_ptr<SwiftRecord> r, murmelo_analysis_callbacks c)
      : script(std::move(s)), record(std::move(r)), callbacks(c), held(script.holdsInput) {}

  struct Queued {
    const void* samples;
    uint32_t frames;
    murmelo_release_fn release;
    void* context;
  };
  enum class Ending { none, finalize, failedFinalize, cancel, release };

  const SwiftScript script;
  const std::shared_ptr<SwiftRecord> record;
  const murmelo_analysis_callbacks callbacks;

  std::mutex mu;
  std::condition_variable changed;
  bool held, started = false, inputClosed = false, released = false, ended = false;
  Ending ending = Ending::none;
  std::deque<Queued> queue;
  int running = 2;  // the results and the input threads; the context goes with the last

  void note(const std::string& call) {
    std::lock_guard lock(record->mu);
    record->calls.push_back(call);
  }

  // The results: the script's, then what the ending brings, then the end.
  void deliverResults() {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return started || released; });
    lock.unlock();
    std::optional<std::string> failure;
    if (started) {
      for (const SwiftStep& step : script.results) {
        if (step.failure) {
          failure = step.failure;
          break;
        }
        callbacks.result(callbacks.context, step.text.c_str(), step.isFinal);
      }
    }
    if (!failure) {
      lock.lock();
      changed.wait(lock, [&] { return ending != Ending::none; });
      Ending how = ending;
      lock.unlock();
      if (how == Ending::finalize)
        for (const std::string& text : script.finals)
          callbacks.result(callbacks.context, text.c_str(), true);
      if (how == Ending::failedFinalize) failure = script.finalizeFailure;
      if (how == Ending::cancel && script.endingFailsResults)
        failure = "the analysis was cancelled";
    }
    callbacks.end(callbacks.context, failure ? failure->c_str() : nullptr);
    lock.lock();
    ended = true;
    changed.notify_all();
    finishThread(lock);
  }

  // The analyzer's side of the input queue: takes each buffer in order (while not held), tells
  // the creator, and releases the samples; at the end releases whatever is left.
  void takeInput() {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [&] {
        return released || ending == Ending::cancel || (!held && !queue.empty()) ||
               (inputClosed && queue.empty());
      });
      if (released || ending == Ending::cancel || queue.empty()) break;
      // Taken off the queue only once released, so that a finalize waiting for an empty queue
      // comes after it.
      Queued q = queue.front();
      lock.unlock();
      {
        std::lock_guard r(record->mu);
        ++record->taken;
      }
      callbacks.taken(callbacks.context);
      letGo(q);
      lock.lock();
      queue.pop_front();
      changed.notify_all();
    }
    std::deque<Queued> left = std::move(queue);
    lock.unlock();
    for (const Queued& q : left) letGo(q);
    lock.lock();
    finishThread(lock);
  }

  void letGo(const Queued& q) {
    q.release(q.context);
    std::lock_guard r(record->mu);
    ++record->samplesReleased;
  }

  void finishThread(std::unique_lock<std::mutex>& lock) {
    if (--running > 0 || !released) return;
    lock.unlock();
    releaseContext();
  }
  void releaseContext() {
    callbacks.release(callbacks.context);
    std::lock_guard r(record->mu);
    record->contextReleased = true;
  }

  // Ends the analysis in `how` (a finalize or a cancel), then waits for the results' end.
  void endAs(Ending how) {
    std::unique_lock lock(mu);
    if (ending == Ending::none) ending = how;
    changed.notify_all();
    changed.wait(lock, [&] { return ended; });
  }
};

using Handle = std::shared_ptr<FakeAnalysis>;

FakeAnalysis& fake(murmelo_analysis* analysis) { return **reinterpret_cast<Handle*>(analysis); }

// The stand-in that serves the boundary now, with its live analyses.
struct Serving {
  std::mutex mu;
  SwiftStandIn* standIn = nullptr;
  std::vector<std::weak_ptr<FakeAnalysis>> analyses;
};

Serving& serving() {
  static Serving s;
  return s;
}

SwiftStandIn& current() {
  std::lock_guard lock(serving().mu);
  if (!serving().standIn) throw std::logic_error("the analyzer's boundary called with no stand-in");
  return *serving().standIn;
}

void note(const std::string& call) {
  SwiftStandIn& s = current();
  std::lock_guard lock(s.record->mu);
  s.record->calls.push_back(call);
}

}  // namespace

bool SwiftRecord::called(const std::string& name) {
  std::lock_guard lock(mu);
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

SwiftStandIn::SwiftStandIn(SwiftScript s) : script(std::move(s)) {
  std::lock_guard lock(serving().mu);
  if (serving().standIn) throw std::logic_error("one analyzer stand-in at a time");
  serving().standIn = this;
  serving().analyses.clear();
}

SwiftStandIn::~SwiftStandIn() {
  std::lock_guard lock(serving().mu);
  serving().standIn = nullptr;
}

void SwiftStandIn::letInputThrough() {
  std::lock_guard lock(serving().mu);
  for (auto& weak : serving().analyses)
    if (auto a = weak.lock()) {
      std::lock_guard l(a->mu);
      a->held = false;
      a->changed.notify_all();
    }
}

}  // namespace murmelo

using murmelo::current;
using murmelo::fake;
using murmelo::FakeAnalysis;
using murmelo::later;
using murmelo::note;

extern "C" {

bool murmelo_transcriber_available(void) { return current().script.available; }

void murmelo_transcriber_supported_locale(const char* locale, murmelo_locale_fn done,
                                          void* context) {
  note("supported_locale");
  const auto& locales = current().script.locales;
  std::optional<std::string> found;
  if (auto it = locales.find(locale); it != locales.end()) found = it->second;
  later([=] { done(context, found ? found->c_str() : nullptr); });
}

void murmelo_assets_installation_request(const char*, murmelo_request_fn done, void* context) {
  note("installation_request");
  const auto& s = current().script;
  later([=, missing = s.assetsMissing, failure = s.requestFailure] {
    done(context, missing, failure ? failure->c_str() : nullptr);
  });
}

void murmelo_assets_install(const char*, murmelo_done_fn done, void* context) {
  note("install");
  later([=, failure = current().script.installFailure] {
    done(context, failure ? failure->c_str() : nullptr);
  });
}

void murmelo_analyzer_best_format(const char*, murmelo_format_fn done, void* context) {
  note("best_format");
  later([=, format = current().script.format] { done(context, format ? &*format : nullptr); });
}

murmelo_analysis* murmelo_analysis_create(const char* locale, const murmelo_audio_format* format,
                                          const murmelo_analysis_callbacks* callbacks) {
  note("create");
  murmelo::SwiftStandIn& s = current();
  {
    std::lock_guard lock(s.record->mu);
    s.record->createdLocale = locale;
    s.record->createdFormat = *format;
  }
  auto a = std::make_shared<FakeAnalysis>(s.script, s.record, *callbacks);
  {
    std::lock_guard lock(murmelo::serving().mu);
    murmelo::serving().analyses.push_back(a);
  }
  later([a] { a->deliverResults(); });
  later([a] { a->takeInput(); });
  return reinterpret_cast<murmelo_analysis*>(new murmelo::Handle(a));
}

void murmelo_analysis_start(murmelo_analysis* analysis, murmelo_done_fn done, void* context) {
  note("start");
  murmelo::Handle a = *reinterpret_cast<murmelo::Handle*>(analysis);
  later([=] {
    if (a->script.startFailure) return done(context, a->script.startFailure->c_str());
    {
      std::lock_guard lock(a->mu);
      a->started = true;
      a->changed.notify_all();
    }
    done(context, nullptr);
  });
}

bool murmelo_analysis_push(murmelo_analysis* analysis, const void* samples, uint32_t frames,
                           murmelo_release_fn release, void* release_context) {
  FakeAnalysis& a = fake(analysis);
  std::unique_lock lock(a.mu);
  if (a.inputClosed) {
    lock.unlock();
    a.letGo({samples, frames, release, release_context});
    return false;
  }
  a.queue.push_back({samples, frames, release, release_context});
  a.changed.notify_all();
  lock.unlock();
  std::lock_guard r(a.record->mu);
  a.record->pushed.push_back({samples, frames});
  return true;
}

void murmelo_analysis_close_input(murmelo_analysis* analysis) {
  FakeAnalysis& a = fake(analysis);
  a.note("close_input");
  {
    std::lock_guard lock(a.mu);
    a.inputClosed = true;
    a.changed.notify_all();
  }
  std::lock_guard r(a.record->mu);
  a.record->inputClosed = true;
}

// As the analyzer's does, finalizing first waits until the closed input has all been taken.
void murmelo_analysis_finalize(murmelo_analysis* analysis, murmelo_done_fn done, void* context) {
  note("finalize");
  murmelo::Handle a = *reinterpret_cast<murmelo::Handle*>(analysis);
  later([=] {
    {
      std::unique_lock lock(a->mu);
      a->changed.wait(lock, [&] {
        return (a->inputClosed && a->queue.empty()) || a->ending != FakeAnalysis::Ending::none;
      });
    }
    if (a->script.finalizeFailure) {
      if (a->script.endingFailsResults) a->endAs(FakeAnalysis::Ending::failedFinalize);
      return done(context, a->script.finalizeFailure->c_str());
    }
    a->endAs(FakeAnalysis::Ending::finalize);
    done(context, nullptr);
  });
}

void murmelo_analysis_cancel(murmelo_analysis* analysis, murmelo_done_fn done, void* context) {
  note("cancel");
  murmelo::Handle a = *reinterpret_cast<murmelo::Handle*>(analysis);
  later([=] {
    a->endAs(FakeAnalysis::Ending::cancel);
    done(context, nullptr);
  });
}

void murmelo_analysis_release(murmelo_analysis* analysis) {
  auto* handle = reinterpret_cast<murmelo::Handle*>(analysis);
  murmelo::Handle a = *handle;
  delete handle;
  std::unique_lock lock(a->mu);
  a->released = a->inputClosed = true;
  if (a->ending == FakeAnalysis::Ending::none) a->ending = FakeAnalysis::Ending::release;
  a->changed.notify_all();
  if (a->running > 0) return;
  lock.unlock();
  a->releaseContext();
}

}  // extern "C"
