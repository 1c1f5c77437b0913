// The legacy recognition engine: a recognizer for the session's locale and one audio-buffer
// request whose task reports the whole transcript so far, checked against the user's
// speech-recognition permission. The platform's operations are behind LegacyPlatform
// (PocketSphinx here, SFSpeechRecognizer on macOS).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "speech/engine.h"
#include "speech/transcript.h"

namespace murmelo {

// How the request is made.
struct LegacyRequest {
  bool partialResults = false;
  bool requireOnDevice = false;
  bool punctuation = false;
  // The audio comes from a file's reader, which `append` may keep waiting while the task holds
  // kPacedBuffers buffers; microphone audio (false) is never made to wait.
  bool pacedAudio = false;
};

// The code of a task's error when the task never started recognising (its model would not load):
// it fails the session even once the end of input was asked for, as no transcript can follow.
inline constexpr int kModelNotLoaded = -1;

// Called by the platform any number of times, on a thread of its choosing, with a result, an error
// or neither. A result's text is the best transcription's formatted string: the whole transcript
// of the request so far; a final one is the last.
using LegacyHandler =
    std::function<void(std::optional<RecognitionResult>, std::optional<base::Error>)>;

// The request with its running task. `append` may be called from the capture thread.
class LegacyTask {
 public:
  virtual ~LegacyTask() = default;
  virtual void append(const PcmRef& buffer) = 0;
  // No more audio: the task then delivers a final result or an error.
  virtual void endAudio() = 0;
  virtual void cancel() = 0;
};

class LegacyRecognizer {
 public:
  virtual ~LegacyRecognizer() = default;
  virtual bool available() = 0;
  virtual bool supportsOnDevice() = 0;
  // Starts the recognition task for a request made as `request`, reporting to `handler`.
  virtual std::shared_ptr<LegacyTask> start(const LegacyRequest& request,
                                            LegacyHandler handler) = 0;
};

class LegacyPlatform {
 public:
  virtual ~LegacyPlatform() = default;
  // Whether the user has granted speech recognition.
  virtual bool authorized() = 0;
  // The recognizer for `locale`, or none.
  virtual std::unique_ptr<LegacyRecognizer> recognizer(const std::string& locale) = 0;
  // Whether requests can ask for automatic punctuation (macOS 13 and later).
  virtual bool punctuationSupported() = 0;
  // The "unavailable" message, in the platform's own words: no recognizer for the locale, or it
  // reports itself unavailable.
  virtual std::string unavailableMessage() = 0;
};

// Checks, sets up and starts the engine, then feeds it; a failed check ends through `session.fail`.
// Main thread.
void legacyAuthorized(EngineSession& session, LegacyPlatform& platform);

// Queues `legacyAuthorized` on the main thread. Any thread.
void startLegacy(EngineSession& session, LegacyPlatform& platform);

}  // namespace murmelo
