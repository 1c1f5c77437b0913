// The platform's recognition engines for a listening session: the analyzer engine when the
// platform offers it, else the legacy one. The platforms behind them (PocketSphinx here, the
// Speech framework on macOS) live for the whole process.
#pragma once

#include "speech/engine.h"
#include "speech/recognize/analyzer.h"
#include "speech/recognize/legacy.h"

namespace murmelo {

AnalyzerPlatform& analyzerPlatform();
LegacyPlatform& legacyPlatform();

// The engine a session runs: the analyzer engine when `analyzerAvailable`, unless the environment
// variable MURMELO_ENGINE is "legacy" (the tests run both engines on one machine), else the legacy
// engine. The analyzer's set-up runs on a thread of its own; the legacy set-up is queued on the
// main thread.
Engine recognitionEngine(bool analyzerAvailable);

}  // namespace murmelo
