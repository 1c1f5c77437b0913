#include "speech/recognize/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <signal.h>
#include <sphinxbase/err.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "speech/events.h"
#include "speech/exit_status.h"
#include "speech/process_exit.h"

namespace murmelo {
namespace {

// PocketSphinx ends the process itself on some broken models: exit(1) from its fatal-error path
// (a corrupt mdef), or a crash on a truncated one. While a model loads, both are turned into the
// session's "failed" and "end". The crash handler can only write bytes, so the two lines are
// serialised before the load begins.
std::atomic<const std::string*> loadingLines{nullptr};
std::mutex loadingMu;  // one load at a time owns the lines
std::string loadingText;

void writeLoadingLinesAndExit() {
  if (const std::string* lines = loadingLines.load()) {
    for (std::size_t at = 0; at < lines->size();) {
      ssize_t n = ::write(STDOUT_FILENO, lines->data() + at, lines->size() - at);
      if (n <= 0) break;
      at += std::size_t(n);
    }
    _exit(exitFailure);
  }
}

extern "C" void onCrashWhileLoading(int sig) {
  writeLoadingLinesAndExit();
  // Not during a load: the default action, as if no handler were there.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// This program never calls exit() (it ends through _Exit), so a call comes from the library.
extern "C" void onLibraryExit() {
  writeLoadingLinesAndExit();
  murmelo::exitWithError("failed",
                         "Speech recognition stopped: the recognizer ended on an internal error");
}

void installHandlersOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit(onLibraryExit);
    struct sigaction sa{};
    sa.sa_handler = onCrashWhileLoading;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  });
}

// Holds the failure lines for the one model being loaded.
class LoadGuard {
 public:
  explicit LoadGuard(const std::string& message) : lock_(loadingMu) {
    installHandlersOnce();
    loadingText = eventLine({{"type", "error"}, {"code", "failed"}, {"message", message}}) +
                  eventLine({{"type", "end"}});
    loadingLines = &loadingText;
  }
  ~LoadGuard() { loadingLines = nullptr; }

 private:
  std::lock_guard<std::mutex> lock_;
};

}  // namespace

std::string SphinxDecoder::loadFailure(const SphinxModel& model) {
  return "the speech model in " + model.dir + " could not be loaded";
}

base::Result<std::unique_ptr<SphinxDecoder>> SphinxDecoder::open(const SphinxModel& model) {
  LoadGuard guard("Couldn't start speech recognition: " + loadFailure(model));
  err_set_logfp(nullptr);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  if (!config)
    return base::fail("the speech model in " + model.dir + " could not be read", kModelNotLoaded);
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!ps) return base::fail(loadFailure(model), kModelNotLoaded);
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(ps));
}

SphinxDecoder::~SphinxDecoder() { ps_free(ps_); }

base::Result<> SphinxDecoder::process(std::span<const int16_t> samples) {
  if (!open_) {
    if (ps_start_utt(ps_) < 0) return base::fail("the decoder could not start an utterance");
    open_ = true;
  }
  if (ps_process_raw(ps_, samples.data(), samples.size(), FALSE, FALSE) < 0)
    return base::fail("the decoder could not process the audio");
  return {};
}

bool SphinxDecoder::inSpeech() { return open_ && ps_get_in_speech(ps_); }

std::string SphinxDecoder::hypothesis() {
  if (!open_) return {};
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return hyp ? hyp : "";
}

base::Result<std::string> SphinxDecoder::endUtterance() {
  if (!open_) return std::string();
  open_ = false;
  if (ps_end_utt(ps_) < 0) return base::fail("the decoder could not end the utterance");
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return std::string(hyp ? hyp : "");
}

}  // namespace murmelo
