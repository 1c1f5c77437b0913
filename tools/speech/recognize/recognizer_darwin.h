// The macOS layers of the two engines' platforms, for the session's RecognitionPlatform
// (recognizer_darwin.mm). The legacy layer keeps nothing of a session: the Speech framework finds
// a locale's recognizer when a session asks for it, so it lives for the whole process. The
// analyzer's layer is made for each session, as the format the analyzer names is kept between
// two of its calls; it is portable C++ over the Swift layer's C boundary, so the unit tests also
// build it on Linux.
#pragma once

#include <memory>

#include "speech/recognize/analyzer.h"
#include "speech/recognize/legacy.h"

namespace murmelo {

std::unique_ptr<AnalyzerPlatform> darwinAnalyzer();  // analyzer_darwin.cpp
LegacyPlatform& darwinLegacy();                      // legacy_darwin.mm

}  // namespace murmelo
