#include "vistrel/input/hid.h"
#include "base/home_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string_view>

#include "base/io.h"
#include "vistrel/input/gesture.h"
#include "vistrel/input/idb.h"
#include "vistrel/run/log.h"
#include "vistrel/run/run_dir.h"
#include "vistrel/run/settings.h"

extern const char hid_drag_py[];
extern const std::size_t hid_drag_py_size;

namespace vistrel {

namespace {

constexpr const char* kScriptName = "vistrel-idb-hid.py";

using base::exists;

// Where the first successful writeHidScript of the run put the script; empty until then, so a
// failed write is tried again at the next gesture.
struct ScriptPath {
  std::mutex mu;
  std::string path;
};

ScriptPath& scriptPath() {
  static ScriptPath p;
  return p;
}

std::string_view lineLetter(const std::string& action) {
  if (action == "down") return "D";
  if (action == "move") return "M";
  if (action == "up") return "U";
  return "";
}

}  // namespace

std::string hidPythonBin() {
  std::string home = base::homeDir();
  if (home.empty()) return "";
  std::string py = home + "/.local/pipx/venvs/fb-idb/bin/python";
  return exists(py) ? py : "";
}

std::string companionBin() {
  for (const char* c : {"/opt/homebrew/bin/idb_companion", "/usr/local/bin/idb_companion"})
    if (exists(c)) return c;
  // Without a PATH there is nothing to search (an empty one would mean the current folder).
  std::string path = base::envOr("PATH");
  if (path.empty()) return "";
  return proc::lookPath("idb_companion", path);
}

bool hidAvailable() { return !hidPythonBin().empty() && !companionBin().empty(); }

base::Result<void> writeScriptFile(const std::string& path) {
  // O_NOFOLLOW: a link planted at the path must not redirect the write, nor what is later run.
  proc::Fd fd(::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return base::sysFail("open", path, errno);
  // The mode is the one asked for whatever the umask or an earlier file's mode.
  if (::fchmod(fd.get(), 0644) != 0) return base::sysFail("chmod", path, errno);
  if (auto w = base::writeAll(fd.get(), std::string_view(hid_drag_py, hid_drag_py_size), path); !w)
    return w;
  if (::close(fd.release()) != 0) return base::sysFail("close", path, errno);
  return {};
}

base::Result<std::string> writeHidScript() {
  ScriptPath& sp = scriptPath();
  std::lock_guard lock(sp.mu);
  if (!sp.path.empty()) return sp.path;
  // The run's private folder, not the shared temporary folder: another local user could plant
  // a file there that would then run as this user.
  base::Result<std::string> dir = runDir();
  if (!dir) return std::unexpected(dir.error());
  std::string path = *dir + "/" + kScriptName;
  if (base::Result<void> w = writeScriptFile(path); !w) return std::unexpected(w.error());
  sp.path = path;
  return path;
}

base::Result<int> ensureHidLocked(Hub& hub, const std::string& udid) {
  if (hub.hidIn) return hub.hidIn.get();
  std::string python = hidPythonBin();
  std::string companion = companionBin();
  if (python.empty() || companion.empty())
    return base::fail("iOS live-drag needs fb-idb + idb_companion");
  base::Result<std::string> script = writeHidScript();
  if (!script) return std::unexpected(script.error());

  proc::Command command;
  command.program = python;
  command.args = {*script, udid, companion, fmt::format("{:.3f}", settings().dragDamp)};
  command.env = idbEnv();
  command.in = proc::Stream::Pipe;
  auto child = proc::spawn(command);
  if (!child) return base::fail(child.error().message);
  // A write then waits only as long as writeHidLocked lets it. Only this end is changed: the
  // script's end of the pipe is a description of its own.
  const int fd = child->in.get();
  if (int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return base::sysFail("fcntl", "live-drag script's input", errno);
  hub.hidIn = std::move(child->in);
  hub.hidCmd = std::move(*child);
  return hub.hidIn.get();
}

base::Result<void> writeHidLocked(Hub& hub, const std::string& udid, const std::string& line) {
  base::Result<int> fd = ensureHidLocked(hub, udid);
  if (!fd) return std::unexpected(fd.error());
  auto w = base::writeAllWithin(*fd, line, kHidWriteDeadline, "to live-drag script");
  if (w) return {};
  if (w.error().code == ETIMEDOUT) {
    hub.hidStuck = true;
    return base::fail(fmt::format(
        "the live-drag script took no input for {} ms; its lines are dropped until the next "
        "press, which starts it afresh",
        kHidWriteDeadline.count()));
  }
  stopHidLocked(hub);
  return w;
}

void stopHidLocked(Hub& hub) {
  hub.hidIn.reset();
  if (hub.hidCmd) hub.hidCmd->kill();
  hub.hidCmd.reset();  // reaps it
  hub.hidStuck = false;
}

namespace {

// Lifts a pressed finger that has had no event for `hub.heldLift`, where it last was: a client
// that went away mid-gesture, or lost its lift, would leave it down on the device for good. Runs
// on the hub's watcher thread until the hub stops it.
void watchHeldFinger(Hub& hub) {
  std::unique_lock lock(hub.hidMu);
  while (!hub.hidStopping) {
    GestureState& g = hub.hidGesture;
    if (!g.pressed) {
      hub.hidWake.wait(lock);
      continue;
    }
    const auto due = g.lastEventAt + hub.heldLift;
    if (MonoClock::now() < due) {
      hub.hidWake.wait_until(lock, due);
      continue;
    }
    g.pressed = false;
    if (hub.hidStuck || !hub.hidIn) continue;  // no script that holds the finger
    auto lifted = writeHidLocked(hub, settings().udid, fmt::format("U {} {}\n", g.lastX, g.lastY));
    lock.unlock();
    if (lifted)
      logf("hid stream: the finger pressed without an event for {} s was lifted",
           std::chrono::duration_cast<std::chrono::seconds>(hub.heldLift).count());
    else
      logf("hid stream (up): {}", lifted.error().message);
    lock.lock();
  }
}

}  // namespace

void hidTouch(Hub& hub, const std::string& action, long px, long py, std::optional<double> seq) {
  std::string_view letter = lineLetter(action);
  if (letter.empty()) return;
  base::Result<void> written;
  {
    std::lock_guard lock(hub.hidMu);
    const auto now = MonoClock::now();
    if (admitGesture(hub.hidGesture, action, seq, now) != GestureVerdict::play) return;
    recordPlayed(hub.hidGesture, px, py, now);
    if (action == "down" && hub.hidStuck) stopHidLocked(hub);
    if (hub.hidStuck) return;  // dropped until the next press
    written = writeHidLocked(hub, settings().udid, fmt::format("{} {} {}\n", letter, px, py));
    if (!hub.hidWatcher.joinable()) hub.hidWatcher = std::thread([&hub] { watchHeldFinger(hub); });
    hub.hidWake.notify_all();
  }
  if (!written) logf("hid stream ({}): {}", action, written.error().message);
}

}  // namespace vistrel
