// A recognition engine that plays a script instead of recognising speech, for tests of the
// listening session through the real program. It keeps the engine contract, counts the audio it
// is fed and times the script by the audio received, so a test sees that audio flows. Chosen only
// when MURMELO_SCRIPTED_ENGINE names a script file. Script lines ("#" starts a comment):
//   setup S                 the engine is ready S seconds (wall clock) after it is started
//   at S transcript TEXT    once S seconds of audio have arrived: the running transcript is TEXT
//   at S final TEXT         ... a final result TEXT ends the session on the engine's own
//   at S error TEXT         ... the engine fails with TEXT
//   latency S               the last result comes S seconds after the input ended (default 0)
//   finish TEXT             what the engine delivers when the input ends (default: the latest
//                           transcript)
// A TEXT is the rest of its line after one space, blanks kept. "{frames}" in a TEXT stands for
// the number of audio frames received until then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "speech/engine.h"

namespace murmelo {

// The engine for the script at `path`; the script is read when the engine starts, and a script
// that cannot be read fails the session.
Engine scriptedEngine(std::string path);

struct ScriptStep {
  enum class Kind { transcript, final, error };
  double at = 0;
  Kind kind = Kind::transcript;
  std::string text;
};

struct Script {
  double setup = 0;
  double latency = 0;
  std::vector<ScriptStep> steps;  // in the order of their times
  std::optional<std::string> finish;
};

// The script in `text`; the error names the line that is wrong.
base::Result<Script> parseScript(const std::string& text);

}  // namespace murmelo
