#include "vistrel/capture/capture_simctl.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/io.h"
#include "base/text.h"
#include "vistrel/frames/encode.h"
#include "vistrel/run/run_dir.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

using namespace std::chrono_literals;

// The whole file, or null when it cannot be read or is empty.
Frame readShot(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || bytes.empty()) return nullptr;
  return std::make_shared<const std::string>(std::move(bytes));
}

// count × 1 s ÷ fps: the pool as a whole aims at the preset's rate.
MonoClock::duration intervalFor(int count, int fps) {
  return std::chrono::nanoseconds(int64_t{count} * 1'000'000'000 / std::max(fps, 1));
}

// The screenshot children running now, so that a stopping server can end them; once stopped, no
// new one is started.
struct Running {
  std::mutex mu;
  std::set<proc::Child*> children;
  bool stopped = false;
};

Running& running() {
  static Running r;
  return r;
}

// Runs one screenshot to its end; true when it exited with status 0.
bool takeShot(const proc::Command& command) {
  auto child = proc::spawn(command);
  if (!child) return false;
  Running& r = running();
  {
    std::lock_guard lock(r.mu);
    if (r.stopped) return false;  // the Child's destructor kills and reaps it
    r.children.insert(&*child);
  }
  bool ok = child->wait().ok();
  std::lock_guard lock(r.mu);
  r.children.erase(&*child);
  return ok;
}

}  // namespace

std::string resolveSimctl(const std::string& xcrun) {
  proc::Command command;
  command.program = xcrun;
  command.args = {"-f", "simctl"};
  command.out = proc::Stream::Pipe;
  auto r = proc::run(command);
  if (!r || !r->exit.ok()) return "";
  std::string path = base::trimSpace(r->out);
  if (path.empty() || !base::exists(path)) return "";
  return path;
}

proc::Command simctlCmd(std::vector<std::string> args) {
  const Settings& s = settings();
  proc::Command command;
  if (s.resolvedSimctl.empty()) {
    command.program = s.xcrun;
    args.insert(args.begin(), "simctl");
  } else {
    command.program = s.resolvedSimctl;
  }
  command.args = std::move(args);
  return command;
}

MonoClock::time_point ShotPacer::next(MonoClock::time_point previous, MonoClock::duration interval,
                                      int count, MonoClock::time_point now) {
  std::lock_guard lock(m_);
  auto at = previous + interval;
  if (last_ != MonoClock::time_point::min()) at = std::max(at, last_ + interval / count);
  at = std::max(at, now);
  last_ = at;
  return at;
}

void capture(Hub& hub) {
  int count = std::max(settings().workers, 1);
  // The workers run for the life of the process, and so does their schedule.
  auto* pacer = new ShotPacer;
  for (int i = 0; i < count; ++i)
    std::thread([&hub, pacer, i, count] { captureWorker(hub, *pacer, i, count); }).detach();
}

void stopScreenshots() {
  Running& r = running();
  std::lock_guard lock(r.mu);
  r.stopped = true;
  for (proc::Child* c : r.children) c->kill();
}

void captureWorker(Hub& hub, ShotPacer& pacer, int index, int count) {
  const std::string udid = settings().udid;
  std::this_thread::sleep_for(index * 60ms);
  for (;;) {
    streamCfg cfg = getCfg();
    auto start = MonoClock::now();
    // The run's folder is made at first use; when that fails, the next cycle tries again, as
    // silently as after a failed screenshot.
    auto dir = runDir();
    const std::string path = dir ? fmt::format("{}/vistrel-{}-{}.jpg", *dir, udid, index) : "";
    bool shot = dir && takeShot(simctlCmd({"io", udid, "screenshot", "--type=jpeg", path}));
    auto interval = intervalFor(count, cfg.fps);
    if (!shot) {
      std::this_thread::sleep_for(interval);
      continue;
    }
    if (Frame f = readShot(path)) hub.pushFrameAt(start, encodeFrame(f, cfg));
    auto now = MonoClock::now();
    auto remaining = pacer.next(start, interval, count, now) - now;
    if (remaining > MonoClock::duration::zero()) hub.waitNudge(remaining);
  }
}

}  // namespace vistrel
