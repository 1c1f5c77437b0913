// The screenshot capture backend: a pool of worker threads, each taking JPEG screenshots of the
// device with simctl into its own file in the run's private folder, encoding each shot with the
// current preset and publishing it to the hub. Together the workers pace themselves to the
// preset's frame rate, evenly spaced; a nudge from the input endpoint cuts a worker's pause short.
// Workers are threads of their own; they block on simctl and on their pause.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "proc/proc.h"
#include "vistrel/hub/hub.h"

namespace vistrel {

// The absolute path that `xcrun -f simctl` prints, when it names an existing file; else empty.
// Called once by start-up.
std::string resolveSimctl(const std::string& xcrun);

// simctl with the arguments: the resolved path when start-up found one, else `<xcrun> simctl`.
// Output is discarded.
proc::Command simctlCmd(std::vector<std::string> args);

// The pool's shared schedule of shot starts. Each worker waits at least its interval
// (count ÷ fps) between its own starts, and no two scheduled starts of the pool come closer than
// one pool gap (1 ÷ fps), so that the workers stay evenly spread over the interval: left to
// their own clocks, the 60 ms start stagger and every nudged shot would leave them bunched.
// Thread-safe; never blocks beyond its own lock.
class ShotPacer {
 public:
  // When a worker whose last shot started at `previous` should start its next one: the later of
  // previous + interval and one gap after the pool's last scheduled start, never before `now`
  // (a pool that fell behind starts afresh instead of catching up in a burst).
  MonoClock::time_point next(MonoClock::time_point previous, MonoClock::duration interval,
                             int count, MonoClock::time_point now);

 private:
  std::mutex m_;
  MonoClock::time_point last_ = MonoClock::time_point::min();
};

// Starts max(-workers, 1) worker threads and returns at once. The workers run for the life of
// the process.
void capture(Hub& hub);

// One worker; never returns. A cycle whose run folder cannot be made is a failed one.
void captureWorker(Hub& hub, ShotPacer& pacer, int index, int count);

// Kills the screenshots in progress and lets no worker start another: the server is stopping.
void stopScreenshots();

}  // namespace vistrel
