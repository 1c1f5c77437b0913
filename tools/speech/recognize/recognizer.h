// The platform's recognition for one listening session: a RecognitionPlatform made once as the
// session starts, which finds what the platform recognizes with (on Linux the speech model) and
// answers every later question of the session from it, and the engine a session runs on it: the
// analyzer engine when the platform offers it, else the legacy one.
#pragma once

#include <memory>

#include "speech/engine.h"
#include "speech/permissions.h"
#include "speech/recognize/analyzer.h"
#include "speech/recognize/legacy.h"

namespace murmelo {

// What one session recognizes with: the status questions and both engines' platforms (PocketSphinx
// here, the Speech framework on macOS), answered from what was found when it was made. Calls on
// the main thread, except what the engines' own contracts allow.
class RecognitionPlatform : public RecognitionAvailability {
 public:
  virtual AnalyzerPlatform& analyzer() = 0;
  virtual LegacyPlatform& legacy() = 0;
};

// The platform's recognition for this session; made once per session (recognizer_linux.cpp,
// recognizer_darwin.mm).
std::shared_ptr<RecognitionPlatform> platformRecognition();

// The engine a session runs on `platform`, which it keeps: the analyzer engine when the platform
// offers it, unless the environment variable MURMELO_ENGINE is "legacy" (the tests run both
// engines on one machine), else the legacy engine. The analyzer's set-up runs on a thread of its
// own; the legacy set-up is queued on the main thread.
Engine recognitionEngine(std::shared_ptr<RecognitionPlatform> platform);

}  // namespace murmelo
