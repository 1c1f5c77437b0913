// The macOS layers of the two engines' platforms, for the session's RecognitionPlatform
// (recognizer_darwin.mm). They keep nothing of a session: the Speech framework finds a locale's
// recognizer when a session asks for it, so they live for the whole process. macOS build only.
#pragma once

#include "speech/recognize/analyzer.h"
#include "speech/recognize/legacy.h"

namespace murmelo {

AnalyzerPlatform& darwinAnalyzer();  // analyzer_darwin.mm
LegacyPlatform& darwinLegacy();      // legacy_darwin.mm

}  // namespace murmelo
