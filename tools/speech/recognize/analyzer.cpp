#include "speech/recognize/analyzer.h"

#include <future>
#include <thread>
#include <utility>

namespace murmelo {
namespace {

// What the actions and the background jobs share; it lives as long as the last of them.
struct AnalyzerState {
  EngineSession* session = nullptr;
  std::shared_ptr<Analysis> analysis;
  std::shared_ptr<AnalyzerInput> input = std::make_shared<AnalyzerInput>();
  std::function<PcmRef(const PcmRef&)> convert;
  std::promise<void> resultsEnded;
  std::shared_future<void> resultsDone = resultsEnded.get_future().share();
  RunningTranscript transcript;  // main thread only
};

// The results job: consumes the results in order; each one reaches the running transcript and
// the session on the main thread.
void runResults(const std::shared_ptr<AnalyzerState>& state) {
  EngineSession& session = *state->session;
  for (;;) {
    auto next = state->analysis->nextResult();
    if (!next) {
      session.post([&session, message = next.error().message] {
        session.exitWithError("failed", "Speech recognition stopped: " + message);
      });
      return;
    }
    if (!*next) return;
    session.post([state, result = std::move(**next)] {
      state->session->update(state->transcript.add(result));
    });
  }
}

// The finish action: no more audio; the analyzer works through what is queued, and `done` gets
// the final text only (a volatile tail that was never finalised is not part of it).
void finishInput(const std::shared_ptr<AnalyzerState>& state) {
  state->input->close();
  std::thread([state] {
    if (!state->analysis->finalizeThroughEndOfInput()) state->analysis->cancelAndFinishNow();
    state->resultsDone.wait();
    state->session->post([state] { state->session->done(state->transcript.finals()); });
  }).detach();
}

// The cancel action: the process exits right after, so nothing waits for the jobs.
void cancelAll(const std::shared_ptr<AnalyzerState>& state) {
  state->input->close();
  std::thread([analysis = state->analysis] { analysis->cancelAndFinishNow(); }).detach();
}

}  // namespace

void startAnalyzer(EngineSession& session, AnalyzerPlatform& platform, const AnalyzerHooks& hooks) {
  auto locale = platform.supportedLocale(session.locale());
  if (!locale) {
    session.post(hooks.startLegacy);
    return;
  }
  auto needs = platform.needsInstallation(*locale);
  if (!needs) session.exitWithError("unavailable", platform.notReadyMessage(needs.error().message));
  if (*needs) {
    hooks.progress(kGettingReady);
    if (auto installed = platform.install(*locale); !installed)
      session.exitWithError("unavailable", platform.notReadyMessage(installed.error().message));
  }
  auto format = platform.bestFormat(*locale);
  if (!format) session.exitWithError("unavailable", platform.noFormatMessage());

  auto state = std::make_shared<AnalyzerState>();
  state->session = &session;
  if (session.readsFile()) state->input->setLimit(kPacedBuffers);
  state->analysis = platform.analysis(*locale, *format);
  state->convert = platform.converter(*format);
  std::thread([state] {
    runResults(state);
    state->resultsEnded.set_value();
  }).detach();
  session.post([state] {
    state->session->setFinishInput([state] { finishInput(state); });
    state->session->setCancelAll([state] { cancelAll(state); });
  });
  if (auto started = state->analysis->start(state->input); !started)
    session.exitWithError("failed",
                          "Couldn't start speech recognition: " + started.error().message);
  session.post([state] {
    // The capture thread only converts and pushes; the queue never makes it wait (a file's
    // reader waits while the queue is at its limit).
    state->session->feed([state](const PcmRef& buffer) {
      if (PcmRef converted = state->convert(buffer)) state->input->push(std::move(converted));
    });
  });
}

}  // namespace murmelo
