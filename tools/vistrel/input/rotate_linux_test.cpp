// The stand-in device set that rotate_linux.cpp reaches: a booted device's port is a Unix
// datagram socket in its folder, bound here as devsim boot binds it.
#include "scoped_env.h"
#include "vistrel/input/rotate.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/port_message.h"
#include "proc/proc.h"
#include "vistrel/frames/orientation.h"

namespace vistrel {

namespace fs = std::filesystem;

namespace {

fs::path makeTempDir(const char* prefix) {
  std::string tmpl = fs::path("/tmp") / (std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

constexpr const char* kUdid = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// A temporary HOME holding the stand-in device set with one device folder. boot() binds the
// device's "PurpleWorkspacePort" as a datagram socket, as a booted stand-in device does.
class StandInDevice : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = makeTempDir("rotate-");
    home_ = std::make_unique<ScopedEnv>("HOME", root_.string());
    device_ = root_ / "Library/Developer/CoreSimulator/Devices" / kUdid;
    fs::create_directories(device_);
    orientation.store(orientPortrait);
  }
  void TearDown() override {
    orientation.store(orientPortrait);
    home_.reset();
    fs::remove_all(root_);
  }

  // Moves the device set under a HOME deep enough that the socket path exceeds sun_path.
  void useDeepHome() {
    fs::path deep = root_ / std::string(60, 'h') / std::string(60, 'o');
    device_ = deep / "Library/Developer/CoreSimulator/Devices" / kUdid;
    fs::create_directories(device_);
    home_.reset();  // the old value must be back before the new one is saved
    home_ = std::make_unique<ScopedEnv>("HOME", deep.string());
  }

  fs::path port() const { return device_ / "PurpleWorkspacePort"; }

  // Binds through the folder's descriptor, so that deep folders work here too.
  void boot() {
    proc::Fd dir(open(device_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(dir);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = "/proc/self/fd/" + std::to_string(dir.get()) + "/PurpleWorkspacePort";
    std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
    sock_ = proc::Fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(bind(sock_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
  }

  uint32_t portInode() const {
    struct stat st{};
    EXPECT_EQ(stat(port().c_str(), &st), 0);
    return static_cast<uint32_t>(st.st_ino);
  }

  // The next datagram the device received, waiting up to 10 seconds.
  std::string receive() {
    pollfd p{sock_.get(), POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return {};
    std::string buf(4096, '\0');
    ssize_t n = recv(sock_.get(), buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
  }

  static std::string bytesOf(const base::OrientationMessage& m) {
    return std::string(reinterpret_cast<const char*>(m.data()), m.size());
  }

  fs::path root_;
  fs::path device_;
  std::unique_ptr<ScopedEnv> home_;
  proc::Fd sock_;
};

TEST_F(StandInDevice, LandscapeReachesTheDeviceAndTheState) {
  boot();
  ASSERT_TRUE(setOrientation(kUdid, orientLandscape));
  EXPECT_TRUE(landscape());
  std::string got = receive();
  ASSERT_EQ(got.size(), base::kOrientationMessageSize);
  EXPECT_EQ(got, bytesOf(base::orientationMessage(portInode(), orientLandscape)));
}

TEST_F(StandInDevice, MatchesTheUdidIgnoringCase) {
  boot();
  std::string lower = kUdid;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(simSetOrientation(lower, orientLandscape), rotateOK);
  EXPECT_EQ(receive().size(), base::kOrientationMessageSize);
}

TEST_F(StandInDevice, ReachesASocketBeyondTheAddressLimit) {
  useDeepHome();
  ASSERT_GE(port().string().size(), sizeof(sockaddr_un::sun_path));
  boot();
  EXPECT_EQ(simSetOrientation(kUdid, orientPortrait), rotateOK);
  EXPECT_EQ(receive(), bytesOf(base::orientationMessage(portInode(), orientPortrait)));
}

TEST_F(StandInDevice, FailureNamesTheStepAndKeepsTheState) {
  struct Case {
    const char* name;
    std::function<void(StandInDevice&)> arrange;
    int32_t step;
  };
  const Case cases[] = {
      {"no device set", [](StandInDevice& t) { fs::remove_all(t.root_ / "Library"); },
       rotateNoFramework},
      {"unknown UDID",
       [](StandInDevice& t) { fs::rename(t.device_, t.device_.parent_path() / "OTHER-DEVICE"); },
       rotateNoDevice},
      {"not booted", [](StandInDevice&) {}, rotateNoPort},
      {"port is a plain file", [](StandInDevice& t) { std::ofstream(t.port()) << "x"; },
       rotateNoPort},
      {"nobody bound",
       [](StandInDevice& t) {
         t.boot();
         t.sock_.reset();  // the socket file stays, with no one behind it
       },
       rotateSendFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "Library");
    device_ = root_ / "Library/Developer/CoreSimulator/Devices" / kUdid;
    fs::create_directories(device_);
    c.arrange(*this);
    auto r = setOrientation(kUdid, orientLandscape);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, fmt::format("rotate failed (step {})", c.step));
    EXPECT_EQ(orientation.load(), orientPortrait);
  }
}

}  // namespace

}  // namespace vistrel
