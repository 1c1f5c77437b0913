#include "vistrel/input/rotate.h"

#include <fmt/format.h>

#include <cstring>

#include "base/text.h"
#include "proc/proc.h"
#include "vistrel/frames/orientation.h"

namespace vistrel {

namespace {

constexpr uint32_t copySendRight = 0x13;  // MACH_MSG_TYPE_COPY_SEND as the remote disposition
constexpr uint32_t messageId = 123;
constexpr uint32_t bodyTag = 0x00020032;  // 50 in the low half, 2 in the high half
constexpr uint32_t bodyCount = 4;
constexpr const char* defaultDeveloperDir = "/Applications/Xcode.app/Contents/Developer";

void putWord(OrientationMessage& m, std::size_t offset, uint32_t v) {
  std::memcpy(m.data() + offset, &v, sizeof v);
}

}  // namespace

OrientationMessage orientationMessage(uint32_t remotePort, int32_t o) {
  OrientationMessage m{};
  putWord(m, 0, copySendRight);
  putWord(m, 4, orientationMessageSize);
  putWord(m, 8, remotePort);
  putWord(m, 20, messageId);
  putWord(m, 24, bodyTag);
  putWord(m, 72, bodyCount);
  putWord(m, 76, static_cast<uint32_t>(o));
  return m;
}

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
