#include "speech/recognize/legacy.h"

#include <utility>

namespace murmelo {
namespace {

// The result handler's work on the main thread for one call. `latest` is the most recent
// transcript, written only here.
void handleResult(EngineSession& session, std::string& latest,
                  const std::optional<RecognitionResult>& result,
                  const std::optional<base::Error>& error) {
  if (result) {
    latest = result->text;
    session.update(latest);
    if (result->isFinal) session.done(latest);
  } else if (error) {
    if (error->code == kModelNotLoaded)
      session.exitWithError("failed", "Couldn't start speech recognition: " + error->message);
    // Once the end of input was asked for, an error is how recognition ends: the last
    // transcript stands.
    if (session.finishing()) session.done(latest);
    session.exitWithError("failed", "Speech recognition stopped: " + error->message);
  }
}

}  // namespace

void legacyAuthorized(EngineSession& session, LegacyPlatform& platform) {
  if (!platform.authorized())
    session.exitWithError("not-allowed", "Speech Recognition is turned off for Halvex.");
  std::shared_ptr<LegacyRecognizer> recognizer = platform.recognizer(session.locale());
  if (!recognizer || !recognizer->available())
    session.exitWithError("unavailable", platform.unavailableMessage());

  LegacyRequest request{.partialResults = true,
                        .requireOnDevice = recognizer->supportsOnDevice(),
                        .punctuation = platform.punctuationSupported(),
                        .pacedAudio = session.readsFile()};
  auto latest = std::make_shared<std::string>();
  auto handler = [&session, latest](std::optional<RecognitionResult> result,
                                    std::optional<base::Error> error) {
    session.post([&session, latest, result = std::move(result), error = std::move(error)] {
      handleResult(session, *latest, result, error);
    });
  };
  std::shared_ptr<LegacyTask> task = recognizer->start(request, std::move(handler));
  session.setFinishInput([task] { task->endAudio(); });
  session.setCancelAll([task] { task->cancel(); });
  // The recognizer stays alive as long as its task is fed.
  session.feed([task, recognizer](const PcmRef& buffer) { task->append(buffer); });
}

void startLegacy(EngineSession& session, LegacyPlatform& platform) {
  session.post([&session, &platform] { legacyAuthorized(session, platform); });
}

}  // namespace murmelo
