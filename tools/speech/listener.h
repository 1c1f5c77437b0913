// The listening session: watches standard input for the host's control words, starts the engine,
// feeds it audio from the Source, turns its transcripts into "partial" events, ends the session by
// the end-of-speech rule, and ends the process with a "final", a cancellation or an error. The
// host sees, in order: possibly "ready", any number of "partial" events, then "final" and "end",
// or "end" alone, or "error" and "end". Everything runs on the main thread except `start`'s
// watcher thread, `finish` (any thread; its work is queued), a file's reader thread, the each
// callback and the calls EngineSession allows from any thread. The Listener lives until the
// process exits (it is held in `keep`).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/event_queue.h"
#include "speech/audio/source.h"
#include "speech/end_of_speech.h"
#include "speech/engine.h"
#include "speech/transcript.h"

namespace murmelo {

class Listener final : public EngineSession {
 public:
  Listener(std::string locale, std::optional<std::string> file, EndOfSpeech eos, Engine engine,
           base::EventQueue& queue);

  // Starts the standard-input watcher, then the engine. Main thread.
  void start();
  // Asks for the end of input; the work is queued on the main thread. Safe from any thread.
  void finish();
  // Stops the audio and recognition, writes "end" and ends the process. Main thread.
  [[noreturn]] void cancel();

  const std::string& locale() const override { return locale_; }
  bool finishing() const override { return finishing_; }
  bool readsFile() const override { return file_.has_value(); }
  void setFinishInput(std::function<void()> action) override;
  void setCancelAll(std::function<void()> action) override;
  void update(const std::string& transcript) override;
  void feed(EachBuffer each) override;
  [[noreturn]] void done(const std::string& text) override;
  [[noreturn]] void exitWithError(const std::string& code, const std::string& message) override;
  void post(std::function<void()> work) override;

 private:
  void finishNow();
  void watchSilence();

  std::string locale_;
  std::optional<std::string> file_;
  EndOfSpeech eos_;
  Engine engine_;
  base::EventQueue& queue_;
  Source source_;
  bool finishing_ = false;
  ChangeFilter partials_;
  std::function<void()> finishInput_ = [] {};
  std::function<void()> cancelAll_ = [] {};
  std::shared_ptr<base::EventQueue::Timer> timer_;
};

}  // namespace murmelo
