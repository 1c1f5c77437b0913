#include "speech/listener.h"

#include <chrono>
#include <thread>

#include "base/utf8.h"
#include "speech/events.h"
#include "speech/exit_status.h"
#include "speech/listener_text.h"
#include "speech/process_exit.h"
#include "speech/stdin_watch.h"

namespace murmelo {

namespace {
constexpr auto kTick = std::chrono::milliseconds(200);
// A running microphone delivers sound every few milliseconds. Half a second without any makes a
// quiet transcript meaningless (the end of speech waits); two seconds mean the device stopped (a
// sound server that died or was stopped).
constexpr auto kNoSoundYet = std::chrono::milliseconds(500);
constexpr auto kSilentDevice = std::chrono::seconds(2);
}  // namespace

Listener::Listener(std::string locale, std::optional<std::string> file, EndOfSpeech eos,
                   Engine engine, base::EventQueue& queue)
    : locale_(std::move(locale)),
      file_(std::move(file)),
      eos_(eos),
      engine_(std::move(engine)),
      queue_(queue) {}

void Listener::start() {
  watchStdin(
      [this](ControlWord w) {
        if (w == ControlWord::stop)
          queue_.post([this] { finishNow(); });
        else
          queue_.post([this] { cancel(); });
      },
      [this] { queue_.post([this] { cancel(); }); });
  engine_(*this);
}

void Listener::finish() {
  queue_.post([this] { finishNow(); });
}

void Listener::finishNow() {
  if (finishing_) return;
  finishing_ = true;
  source_.stop();
  finishInput_();
}

void Listener::cancel() {
  source_.stop();
  cancelAll_();
  emitAndExit({{"type", "end"}}, exitOk);
}

void Listener::setFinishInput(std::function<void()> action) { finishInput_ = std::move(action); }
void Listener::setCancelAll(std::function<void()> action) { cancelAll_ = std::move(action); }

void Listener::update(const std::string& transcript) {
  if (!partials_.changed(transcript)) return;
  eos_.changed(transcript, EndOfSpeech::Clock::now());
  emit({{"type", "partial"}, {"text", transcript}});
}

void Listener::feed(EachBuffer each) {
  if (finishing_) {
    // "stop" came while the engine was still setting up: no audio is started, and the finish
    // that was asked for runs now that the engine can carry it out.
    finishInput_();
    return;
  }
  if (file_) {
    // Read on a thread of its own, so that "abort" and the end of standard input act at once
    // while the file blocks (a FIFO without a writer, a slow disk) or the engine paces it.
    std::thread([this, each = std::move(each)] {
      base::Result<> read = Source::readFile(*file_, each);
      queue_.post([this, read] {
        if (!read)
          murmelo::exitWithError(
              "failed", "Couldn't read " + base::validUtf8(*file_, base::Malformed::byte) + ": " +
                            base::validUtf8(read.error().message, base::Malformed::byte));
        finishNow();
      });
    }).detach();
    return;
  }
  auto lost = [this](const std::string& why) {
    queue_.post([why] { murmelo::exitWithError("failed", "Couldn't keep listening: " + why); });
  };
  if (auto r = source_.startMic(std::move(each), lost); !r)
    murmelo::exitWithError("failed", "Couldn't start the microphone: " + r.error().message);
  // Queued, so that control words that came while the device was opening act first: a host that
  // closed standard input at once sees "end" alone.
  queue_.post([this] {
    if (finishing_) return;
    emit({{"type", "ready"}});
    timer_ = queue_.every(kTick, kTick, [this] { watchSilence(); });
  });
}

void Listener::watchSilence() {
  if (finishing_) {
    timer_->stop();
    return;
  }
  if (source_.sinceSound() > kSilentDevice)
    murmelo::exitWithError("failed",
                           "Couldn't keep listening: the microphone sent no sound for 2 seconds.");
  auto verdict = eos_.check(EndOfSpeech::Clock::now());
  if (!verdict) return;
  // A transcript is quiet also when no sound reaches the engine: while the microphone delivers
  // nothing the session waits, and the microphone either comes back or is reported lost.
  if (*verdict == EndOfSpeech::Verdict::end && source_.sinceSound() > kNoSoundYet) return;
  timer_->stop();
  if (*verdict == EndOfSpeech::Verdict::end) {
    finish();
    return;
  }
  source_.stop();
  cancelAll_();
  murmelo::exitWithError("no-speech", "Nothing was heard.");
}

void Listener::done(const std::string& text) {
  source_.stop();
  std::string t = trimBlanks(text);
  if (t.empty()) murmelo::exitWithError("no-speech", "Nothing was heard.");
  exitAfter({{{"type", "final"}, {"text", t}}, {{"type", "end"}}}, exitOk);
}

void Listener::exitWithError(const std::string& code, const std::string& message) {
  murmelo::exitWithError(code, message);
}

void Listener::post(std::function<void()> work) { queue_.post(std::move(work)); }

}  // namespace murmelo
