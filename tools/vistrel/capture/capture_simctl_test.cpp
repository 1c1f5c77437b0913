#include "vistrel/capture/capture_simctl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <queue>
#include <vector>

namespace vistrel {

using namespace std::chrono_literals;

namespace {

const MonoClock::time_point t0 = MonoClock::now();

// The pool's shot starts (ms after t0) when `count` workers start `stagger` apart and every shot
// takes `shot`; `nudgeAt` (ms, or negative for none) makes the worker waiting then start at once.
std::vector<double> simulate(int count, MonoClock::duration interval, MonoClock::duration shot,
                             int shots, double nudgeAt = -1) {
  ShotPacer pacer;
  using Event = std::pair<MonoClock::time_point, int>;  // a worker's next start
  std::priority_queue<Event, std::vector<Event>, std::greater<>> pending;
  for (int i = 0; i < count; ++i) pending.push({t0 + i * 60ms, i});
  std::vector<double> starts;
  bool nudged = nudgeAt < 0;
  while (static_cast<int>(starts.size()) < shots) {
    auto [start, worker] = pending.top();
    pending.pop();
    auto nudge = t0 + std::chrono::duration_cast<MonoClock::duration>(
                          std::chrono::duration<double, std::milli>(nudgeAt));
    if (!nudged && start > nudge) {  // the worker next in line takes the nudge
      nudged = true;
      start = nudge;
    }
    starts.push_back(std::chrono::duration<double, std::milli>(start - t0).count());
    pending.push({pacer.next(start, interval, count, start + shot), worker});
  }
  return starts;
}

TEST(ShotPacer, KeepsStaggeredWorkersEvenlySpaced) {
  struct Case {
    const char* name;
    int count;
    MonoClock::duration interval, shot;
    double nudgeAt;
  } cases[] = {
      {"4 workers at 30 fps", 4, 133'333'333ns, 40ms, -1},
      {"4 workers at 3 fps", 4, 1'333'333'333ns, 40ms, -1},
      {"3 workers at 6 fps", 3, 500ms, 100ms, -1},
      {"4 workers at 30 fps after a nudge", 4, 133'333'333ns, 40ms, 410},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double gap = std::chrono::duration<double, std::milli>(c.interval).count() / c.count;
    std::vector<double> starts = simulate(c.count, c.interval, c.shot, 12 * c.count, c.nudgeAt);
    std::sort(starts.begin(), starts.end());
    // Start-up and a nudge disturb the first cycles; from the fourth cycle on the pool starts a
    // shot every gap, one worker after the other.
    for (size_t i = 4 * c.count; i < starts.size(); ++i)
      EXPECT_NEAR(starts[i] - starts[i - 1], gap, 0.01) << "start " << i;
  }
}

TEST(ShotPacer, EachWorkerWaitsItsIntervalAndAPoolBehindStartsNow) {
  ShotPacer pacer;
  const auto interval = 400ms;
  EXPECT_EQ(pacer.next(t0, interval, 4, t0 + 10ms), t0 + 400ms);
  // The next scheduled start keeps one gap (100 ms) from the last one.
  EXPECT_EQ(pacer.next(t0 + 20ms, interval, 4, t0 + 30ms), t0 + 500ms);
  EXPECT_EQ(pacer.next(t0 + 450ms, interval, 4, t0 + 460ms), t0 + 850ms);
  // Shots slower than the interval: start again at once rather than keep an old slot.
  EXPECT_EQ(pacer.next(t0 + 900ms, interval, 4, t0 + 2s), t0 + 2s);
}

}  // namespace

}  // namespace vistrel
