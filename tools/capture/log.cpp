#include "capture/log.h"

#include "base/logger.h"

namespace lenstrap {

namespace {

// No prefix here: each message carries its own "sck: ", as the units hand it to their log seam
// (CaptureEnv), where their tests read it.
constexpr base::LogFormat kFormat{.display = true};

}  // namespace

void log(std::string_view message) { base::writeLog(kFormat, message); }

void exitWith(int status, std::string_view message) { base::logAndExit(kFormat, status, message); }

}  // namespace lenstrap
