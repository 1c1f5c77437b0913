// murmelo: speech to text and text to speech for a host application, in one-line JSON events.
// Start-up and dispatch of the subcommands, in order; every subcommand ends through an explicit
// exit, the long-running ones from the main queue.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_queue.h"
#include "base/io.h"
#include "base/program_version.h"
#include "base/utf8.h"
#include "speech/exit_status.h"
#include "speech/listen.h"
#include "speech/listener_text.h"
#include "speech/options.h"
#include "speech/permissions.h"
#include "speech/process_exit.h"
#include "speech/recognize/recognizer.h"
#include "speech/speak/speak.h"
#include "speech/usage.h"

namespace murmelo {
namespace {

[[noreturn]] void serveForever() {
  base::serveMainThread(base::mainQueue());
  exitProcess(exitFailure);  // serving returns only when something stopped the queue by mistake
}

[[noreturn]] void writeStatus(RecognitionAvailability& recognition) {
  emitAndExit(statusRecord(platformPermissions(), recognition, currentLocaleId()), exitOk);
}

// The request, then the status record once it is answered: both ask the one recognition made
// for this session.
[[noreturn]] void runRequest() {
  std::string word = args.size() > 2 ? args[2] : "mic";
  std::shared_ptr<RecognitionPlatform> recognition = platformRecognition();
  request(platformPermissions(), *recognition, word,
          [recognition] { base::mainQueue().post([recognition] { writeStatus(*recognition); }); });
  serveForever();
}

[[noreturn]] void runListenCommand() {
  if (arg("--file", "").empty() && micState(platformPermissions()) != "granted") {
    exitWithError("not-allowed", "The microphone is turned off for Halvex.");
  }
  exitProcess(runListen());
}

[[noreturn]] void runSpeak() {
  // Before the text is read: a usage error is told at once.
  std::optional<SpeakOptions> options = speakOptions(args);
  if (!options) usageExit();
  // The host writes the whole text and closes standard input; nothing happens before that.
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  // Repaired once, here, so that word ranges are offsets into the very text spoken; trimmed by
  // the same Unicode rule as the listener's.
  text = trimBlanks(base::validUtf8(text, base::Malformed::byte));
  if (text.empty()) emitAndExit({{"type", "done"}}, exitOk);
  SpeakRequest req;
  req.text = std::move(text);
  req.outPath = options->outPath;
  req.voiceLanguage = voiceLanguage(localeId);
  req.rate = options->rate;
  keep = startSpeaking(std::move(req));
  serveForever();
}

}  // namespace
}  // namespace murmelo

int main(int argc, char** argv) {
  using namespace murmelo;
  // Before anything opens a descriptor: an output file must never become standard output.
  if (!base::openStandardStreams()) return exitFailure;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // Before the locale, the permissions, the sound system and the model.
  if (argc > 1 && std::string_view(argv[1]) == "--version") base::exitWithVersion("murmelo");
  initProcess(argc, argv);
  if (cmd == "status") writeStatus(*platformRecognition());
  if (cmd == "request") runRequest();
  if (cmd == "listen") runListenCommand();
  if (cmd == "speak") runSpeak();
  usageExit();
}
