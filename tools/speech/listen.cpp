#include "speech/listen.h"

#include <memory>

#include "base/event_queue.h"
#include "base/io.h"
#include "speech/exit_status.h"
#include "speech/listener.h"
#include "speech/options.h"
#include "speech/recognize/recognizer.h"
#include "speech/scripted_engine.h"

namespace murmelo {

Engine chooseEngine() {
  std::string script = base::envOr("MURMELO_SCRIPTED_ENGINE");
  if (!script.empty()) return scriptedEngine(script);
  return recognitionEngine(platformRecognition());
}

int runListen() {
  EndOfSpeech eos(argDouble("--silence", 1.4), argDouble("--wait", 8.0), argDouble("--max", 90.0),
                  EndOfSpeech::Clock::now());
  std::string path = arg("--file", "");
  std::optional<std::string> file;
  if (!path.empty()) file = path;
  auto listener =
      std::make_shared<Listener>(localeId, file, eos, chooseEngine(), base::mainQueue());
  keep = listener;
  listener->start();
  base::serveMainThread(base::mainQueue());
  return exitFailure;
}

}  // namespace murmelo
