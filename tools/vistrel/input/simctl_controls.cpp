#include "vistrel/input/simctl_controls.h"

#include <fmt/ranges.h>

#include <chrono>
#include <vector>

#include "base/text.h"
#include "vistrel/capture/capture_simctl.h"
#include "vistrel/run/log.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

CommandFailure runSimctl(const std::vector<std::string>& args, const std::string& input = "") {
  proc::Command command = simctlCmd(args);
  command.in = input.empty() ? proc::Stream::Null : proc::Stream::Pipe;
  command.out = proc::Stream::Pipe;
  command.err = proc::Stream::Merge;
  auto outcome = proc::run(command, proc::Clock::now() + kDeadline, input);
  std::string failure, output;
  if (!outcome) {
    failure = outcome.error().message;
  } else if (!outcome->ok()) {
    failure = outcome->timedOut ? "killed at the deadline" : outcome->exit.describe();
    output = base::trimSpace(outcome->out);
  }
  if (failure.empty()) return std::nullopt;
  std::string line =
      fmt::format("simctl [{}] failed: {} ({})", clipped(fmt::format("{}", fmt::join(args, " "))),
                  failure, clipped(output));
  logf("{}", line);
  return line;
}

}  // namespace

CommandFailure openUrl(const std::string& url) {
  return runSimctl({"openurl", settings().udid, url});
}

CommandFailure setAppearance(const std::string& mode) {
  return runSimctl({"ui", settings().udid, "appearance", mode});
}

CommandFailure pasteText(const std::string& text) {
  // An empty text reaches pbcopy as the null device's end of file: an empty pasteboard.
  return runSimctl({"pbcopy", settings().udid}, text);
}

}  // namespace vistrel
