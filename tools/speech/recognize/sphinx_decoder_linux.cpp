#include "speech/recognize/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <signal.h>
#include <sphinxbase/err.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "speech/events.h"
#include "speech/exit_status.h"
#include "speech/process_exit.h"

namespace murmelo {
namespace {

// PocketSphinx ends the process itself on some broken models: exit(1) from its fatal-error path
// (a corrupt mdef), or a crash on a truncated or damaged one, while the model loads or later, in
// the middle of decoding (a model that loads may still hold garbage that only the search reads).
// Both are turned into the session's "failed" and "end" for as long as a decoder lives: a crash
// while the calling thread is inside the library, or the library's exit from any thread. The crash
// handler can only write bytes, so the two lines are serialised before the library is called.
std::atomic<const std::string*> crashLines{nullptr};
// Whether this thread is inside a call of the library (a crash elsewhere is not the model's).
thread_local volatile sig_atomic_t insideLibrary = 0;

void writeCrashLinesAndExit() {
  if (const std::string* lines = crashLines.load()) {
    // Another thread's event ("ready", a partial) must neither split these lines nor follow them.
    // A mutex is not async-signal-safe in general, but the crash is synchronous to a thread inside
    // the library, which never holds the writer's lock there: at worst this waits for another
    // thread's line to be out.
    events().holdForGood();
    for (std::size_t at = 0; at < lines->size();) {
      ssize_t n = ::write(STDOUT_FILENO, lines->data() + at, lines->size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    _exit(exitFailure);
  }
}

extern "C" void onCrash(int sig) {
  if (insideLibrary) writeCrashLinesAndExit();
  // Not the library's: the default action, as if no handler were there.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// This program never calls exit() (it ends through _Exit), so a call comes from the library.
extern "C" void onLibraryExit() {
  writeCrashLinesAndExit();
  murmelo::exitWithError("failed",
                         "Speech recognition stopped: the recognizer ended on an internal error");
}

void installHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(onLibraryExit);
    struct sigaction sa{};
    sa.sa_handler = onCrash;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  });
}

// Marks the calling thread as inside the library for the guard's life.
class InLibrary {
 public:
  InLibrary() { insideLibrary = 1; }
  ~InLibrary() { insideLibrary = 0; }
  InLibrary(const InLibrary&) = delete;
  InLibrary& operator=(const InLibrary&) = delete;
};

}  // namespace

// The failure lines of the one decoder that may crash: while it loads, then while it decodes.
// Both texts live as long as the guard, so that a handler reading one never finds it freed.
class SphinxDecoder::CrashGuard {
 public:
  explicit CrashGuard(const SphinxModel& model) {
    installHandlersOnce();
    loading_ = linesFor("Couldn't start speech recognition: " + loadFailure(model));
    decoding_ =
        linesFor("Speech recognition stopped: the speech model in " + model.dir + " is damaged");
    crashLines = &loading_;
  }
  void loaded() { crashLines = &decoding_; }
  ~CrashGuard() {
    for (const std::string* mine : {&loading_, &decoding_}) {
      const std::string* expected = mine;
      crashLines.compare_exchange_strong(expected, nullptr);
    }
  }
  CrashGuard(const CrashGuard&) = delete;
  CrashGuard& operator=(const CrashGuard&) = delete;

 private:
  static std::string linesFor(const std::string& message) {
    return eventLine({{"type", "error"}, {"code", "failed"}, {"message", message}}) +
           eventLine({{"type", "end"}});
  }
  std::string loading_, decoding_;
};

std::string SphinxDecoder::loadFailure(const SphinxModel& model) {
  return "the speech model in " + model.dir + " could not be loaded";
}

base::Result<std::unique_ptr<SphinxDecoder>> SphinxDecoder::open(const SphinxModel& model) {
  auto guard = std::make_unique<CrashGuard>(model);
  InLibrary inside;
  err_set_logfp(nullptr);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  if (!config)
    return base::fail("the speech model in " + model.dir + " could not be read", kModelNotLoaded);
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!ps) return base::fail(loadFailure(model), kModelNotLoaded);
  guard->loaded();
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(ps, std::move(guard)));
}

SphinxDecoder::SphinxDecoder(ps_decoder_s* ps, std::unique_ptr<CrashGuard> guard)
    : ps_(ps), guard_(std::move(guard)) {}

SphinxDecoder::~SphinxDecoder() {
  InLibrary inside;
  ps_free(ps_);
}

base::Result<> SphinxDecoder::process(std::span<const int16_t> samples) {
  InLibrary inside;
  if (!open_) {
    if (ps_start_utt(ps_) < 0) return base::fail("the decoder could not start an utterance");
    open_ = true;
  }
  if (ps_process_raw(ps_, samples.data(), samples.size(), FALSE, FALSE) < 0)
    return base::fail("the decoder could not process the audio");
  return {};
}

bool SphinxDecoder::inSpeech() {
  InLibrary inside;
  return open_ && ps_get_in_speech(ps_);
}

std::string SphinxDecoder::hypothesis() {
  if (!open_) return {};
  InLibrary inside;
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return hyp ? hyp : "";
}

base::Result<std::string> SphinxDecoder::endUtterance() {
  if (!open_) return std::string();
  open_ = false;
  InLibrary inside;
  if (ps_end_utt(ps_) < 0) return base::fail("the decoder could not end the utterance");
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return std::string(hyp ? hyp : "");
}

}  // namespace murmelo
