#include "vistrel/input/rotate.h"

#include <fmt/format.h>

#include "base/text.h"
#include "proc/proc.h"
#include "vistrel/frames/orientation.h"

namespace vistrel {

namespace {

constexpr const char* defaultDeveloperDir = "/Applications/Xcode.app/Contents/Developer";

}  // namespace

std::string developerDir() {
  proc::Command command;
  command.program = "xcode-select";
  command.args = {"-p"};
  command.out = proc::Stream::Pipe;
  auto ran = proc::run(command);
  if (!ran || !ran->ok()) return defaultDeveloperDir;
  auto dir = base::trimSpace(ran->out);
  return dir.empty() ? defaultDeveloperDir : dir;
}

int32_t simSetOrientation(const std::string& udid, int32_t o) {
  return sim_set_orientation(udid.c_str(), developerDir().c_str(), o);
}

base::Result<void> setOrientation(const std::string& udid, int32_t o) {
  int32_t step = simSetOrientation(udid, o);
  if (step != rotateOK) return base::fail(fmt::format("rotate failed (step {})", step));
  orientation.store(o);
  return {};
}

}  // namespace vistrel
