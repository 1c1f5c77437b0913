// The stand-in for CoreSimulator on systems without it (tools/devsim keeps the same layout).
//
// The device set is $HOME/Library/Developer/CoreSimulator/Devices/, one folder per device named
// by its UDID. A booted device has bound "PurpleWorkspacePort" in its folder as a Unix datagram
// socket; the orientation message is sent there as one datagram. Unix sockets have no port name,
// so the message's remote-port word carries the socket file's inode number cut to 32 bits (1 when
// that is 0, which would mean "no port"): stable while the device stays booted. The developer
// directory plays no part here, and the steps that ask CoreSimulator for its classes (-2, -3)
// cannot fail.
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "base/home_dir.h"
#include "base/port_message.h"
#include "proc/proc.h"
#include "vistrel/input/rotate.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

constexpr const char* portName = "PurpleWorkspacePort";

std::optional<fs::path> findDevice(const fs::path& set, const char* udid) {
  std::error_code ec;
  for (fs::directory_iterator it(set, ec), end; !ec && it != end; it.increment(ec)) {
    if (strcasecmp(it->path().filename().c_str(), udid) == 0 && it->is_directory(ec)) {
      return it->path();
    }
  }
  return std::nullopt;
}

bool fillAddress(sockaddr_un& addr, const std::string& path) {
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Sends without blocking: a device that stopped reading must not hold up the caller, so a full
// queue counts as a failed send.
bool sendMessage(const fs::path& device, const base::OrientationMessage& msg) {
  proc::Fd sock(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A socket path longer than sun_path (deep home folders) is reached through the device
  // folder's descriptor, which the kernel resolves as the folder itself.
  proc::Fd dir;
  if (!fillAddress(addr, (device / portName).string())) {
    dir = proc::Fd(open(device.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return false;
    if (!fillAddress(addr, "/proc/self/fd/" + std::to_string(dir.get()) + "/" + portName)) {
      return false;
    }
  }
  ssize_t n = sendto(sock.get(), msg.data(), msg.size(), MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  return n == static_cast<ssize_t>(msg.size());
}

}  // namespace

extern "C" int32_t sim_set_orientation(const char* udid, const char* /*developerDir*/, int32_t o) {
  std::string home = base::homeDir();
  if (home.empty()) return rotateNoFramework;
  fs::path set = fs::path(home) / "Library/Developer/CoreSimulator/Devices";
  std::error_code ec;
  if (!fs::is_directory(set, ec)) return rotateNoFramework;

  auto device = findDevice(set, udid);
  if (!device) return rotateNoDevice;

  struct stat st{};
  if (stat((*device / portName).c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return rotateNoPort;
  auto remote = static_cast<uint32_t>(st.st_ino);
  if (remote == 0) remote = 1;

  return sendMessage(*device, base::orientationMessage(remote, o)) ? rotateOK : rotateSendFailed;
}

}  // namespace vistrel
