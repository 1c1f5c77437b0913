#include "speech/recognize/recognizer.h"

#include <thread>

#include "base/io.h"
#include "speech/events.h"

namespace murmelo {

Engine recognitionEngine(bool analyzerAvailable) {
  if (!analyzerAvailable || base::envOr("MURMELO_ENGINE") == "legacy")
    return [](EngineSession& session) { startLegacy(session, legacyPlatform()); };
  return [](EngineSession& session) {
    std::thread([&session] {
      startAnalyzer(session, analyzerPlatform(),
                    {.startLegacy = [&session] { legacyAuthorized(session, legacyPlatform()); },
                     .progress = [](std::string_view text) {
                       emit({{"type", "status"}, {"text", text}});
                     }});
    }).detach();
  };
}

}  // namespace murmelo
