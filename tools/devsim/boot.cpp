// devsim boot: keeps a device booted. While it runs, the device's PurpleWorkspacePort (a Unix
// datagram socket in its folder) takes orientation messages; each is logged in hex and, when it
// follows the layout, turns the device. SIGTERM, SIGINT or SIGHUP end it, removing the socket.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/port_message.h"
#include "devsim/device.h"
#include "devsim/log.h"
#include "devsim/tools.h"
#include "proc/proc.h"

namespace devsim {

namespace {

void logLine(const std::string& line) { base::writeLog(kBootLog, line); }

// Binds the port socket. The socket's path is bound relative to the device folder, made the
// working directory, because a full path under a long HOME exceeds the 108 bytes of sun_path.
base::Result<proc::Fd> bindPort(const Device& d) {
  if (::chdir(d.dir.c_str()) != 0) return base::sysFail("chdir", d.dir, errno);
  ::unlink(d.portPath().c_str());  // a socket left by a boot that was killed
  // Single-threaded here: no spawn can happen between socket() and the flag.
  proc::Fd sock(::socket(AF_UNIX, SOCK_DGRAM, 0));
  if (!sock || ::fcntl(sock.get(), F_SETFD, FD_CLOEXEC) != 0)
    return base::sysFail("socket", d.portPath(), errno);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, "PurpleWorkspacePort", sizeof addr.sun_path - 1);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return base::sysFail("bind", d.portPath(), errno);
  return sock;
}

// Removes the socket and the pid file when the boot ends, however it ends.
struct BootFiles {
  const Device& d;
  ~BootFiles() {
    ::unlink(d.portPath().c_str());
    ::unlink(d.bootPidPath().c_str());
  }
};

// Waits for SIGTERM, SIGINT or SIGHUP on a thread of its own (the signals are blocked in every
// other thread), and reports one by making `readFd` readable; no signal handler, so no state
// shared with one.
class SignalWaiter {
 public:
  SignalWaiter() {
    sigemptyset(&set_);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set_, s);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    int fds[2];
    if (::pipe(fds) == 0) {
      read_ = proc::Fd(fds[0]);
      write_ = proc::Fd(fds[1]);
    }
    thread_ = std::thread([this] {
      int sig = 0;
      sigwait(&set_, &sig);
      char c = 1;
      [[maybe_unused]] auto n = ::write(write_.get(), &c, 1);
    });
  }
  ~SignalWaiter() {
    pthread_kill(thread_.native_handle(), SIGTERM);  // ends the wait when no signal came
    thread_.join();
  }
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;
  int readFd() const { return read_.get(); }

 private:
  sigset_t set_{};
  proc::Fd read_, write_;
  std::thread thread_;
};

void handleMessage(const Device& d, std::span<const std::uint8_t> msg) {
  if (auto r = appendLine(d.portLogPath(), base::hexOf(msg)); !r) logLine(r.error().message);
  auto o = base::parseOrientationMessage(msg);
  if (!o) {
    logLine("rejected message: " + o.error());
    return;
  }
  auto s = updateState(d, [&](State& st) { st.orientation = *o; });
  logLine(s ? "orientation " + std::to_string(*o) : s.error().message);
}

int serve(const Device& d, const proc::Fd& sock) {
  BootFiles files{d};
  SignalWaiter signals;
  logLine(d.info.name + " (" + d.info.udid + ") booted");
  std::array<std::uint8_t, 65536> buf;
  for (;;) {
    pollfd fds[2] = {{sock.get(), POLLIN, 0}, {signals.readFd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      logLine(base::sysError("poll", d.portPath(), errno).message);
      return 1;
    }
    if (fds[1].revents) return 0;
    if (!(fds[0].revents & POLLIN)) continue;
    ssize_t n = ::recv(sock.get(), buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      logLine(base::sysError("recv", d.portPath(), errno).message);
      return 1;
    }
    handleMessage(d, std::span(buf.data(), static_cast<std::size_t>(n)));
  }
}

// Forks; the parent records the child's pid, prints it and is told to end (false), so a caller
// may use the device as soon as the parent has ended. The child goes on (true) in a session of
// its own.
base::Result<bool> detach(const Device& d) {
  pid_t pid = ::fork();
  if (pid < 0) return base::sysFail("fork", d.dir, errno);
  if (pid > 0) {
    if (auto r = writeFileAtomic(d.bootPidPath(), std::to_string(pid) + "\n"); !r)
      logLine(r.error().message);
    std::printf("%d\n", static_cast<int>(pid));
    return false;
  }
  ::setsid();
  // Standard output is the caller's pipe, which must reach end of file when the parent ends.
  proc::Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null) {
    ::dup2(null.get(), STDIN_FILENO);
    ::dup2(null.get(), STDOUT_FILENO);
  }
  return true;
}

}  // namespace

int bootMain(const Args& args) {
  bool background = false;
  std::string udid = kDefaultUdid;
  for (const auto& a : args) {
    if (a == "--background")
      background = true;
    else if (a.rfind("-", 0) != 0)
      udid = a;
    else {
      base::writeLog(kPlainLog, "usage: devsim boot [--background] [UDID]");
      return 2;
    }
  }
  auto dev = findDevice(udid);
  if (!dev) {
    logLine("no device " + udid + " (make it with devsim create)");
    return 1;
  }
  if (isBooted(*dev)) {
    logLine("Unable to boot device in current state: Booted");
    return 1;
  }
  // The pid is recorded before the port is bound, so whoever sees the port sees a booted device.
  if (!background) {
    if (auto r = writeFileAtomic(dev->bootPidPath(), std::to_string(::getpid()) + "\n"); !r) {
      logLine(r.error().message);
      return 1;
    }
  }
  auto sock = bindPort(*dev);
  if (!sock) {
    logLine(sock.error().message);
    if (!background) ::unlink(dev->bootPidPath().c_str());
    return 1;
  }
  if (background) {
    auto child = detach(*dev);
    if (!child) logLine(child.error().message);
    if (!child || !*child) return child ? 0 : 1;
  }
  return serve(*dev, *sock);
}

}  // namespace devsim
