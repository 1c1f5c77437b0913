#include "speech/recognize/recognizer.h"

#include <thread>

#include "base/io.h"
#include "speech/events.h"

namespace murmelo {

Engine recognitionEngine(std::shared_ptr<RecognitionPlatform> platform) {
  if (!platform->analyzerAvailable() || base::envOr("MURMELO_ENGINE") == "legacy")
    return [platform](EngineSession& session) { startLegacy(session, platform->legacy()); };
  return [platform](EngineSession& session) {
    std::thread([&session, platform] {
      startAnalyzer(
          session, platform->analyzer(),
          {.startLegacy = [&session, platform] { legacyAuthorized(session, platform->legacy()); },
           .progress = [](std::string_view text) { emit({{"type", "status"}, {"text", text}}); }});
    }).detach();
  };
}

}  // namespace murmelo
