#include "vistrel/run/log.h"

#include <string>

#include "base/logger.h"
#include "base/utf8.h"

namespace vistrel {

namespace {

// Shown as displayText shows it: a line may carry a client's text, a button's name or a tool's
// output, which must neither forge a line of its own nor reach the operator's terminal as
// control sequences.
constexpr base::LogFormat kFormat{.timeStamp = true, .display = true};

}  // namespace

std::string clipped(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t cut = base::characterStart(text, max);
  return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

void logLine(std::string_view message) { base::writeLog(kFormat, message); }

void fatalLine(std::string_view message) { base::logAndExit(kFormat, 1, message); }

}  // namespace vistrel
