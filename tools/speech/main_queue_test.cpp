/*
 * Exercises the queue with real threads and real time; each test's own thread serves it until a
 * queued or timed `quit` ends `run`.
 */
#include "speech/main_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, RunsWorkFromOtherThreadsOnTheServingThreadInOrder) {
  MainQueue q;
  std::vector<int> ran;
  std::vector<std::thread::id> where;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      q.post([&, i] {
        ran.push_back(i);
        where.push_back(std::this_thread::get_id());
      });
    }
    // Posted rather than called, so it runs after the hundred items; a direct `quit` could end
    // `run` with some still waiting.
    q.post([&] { q.quit(); });
  });
  q.run();
  poster.join();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  for (auto id : where) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MainQueue, RepeatingTimerTicksUntilStoppedAndOneShotRunsOnce) {
  MainQueue q;
  int ticks = 0, once = 0;
  std::shared_ptr<MainQueue::Timer> timer;
  timer = q.every(5ms, 1ms, [&] {
    // The timer stops itself from inside its third tick, due about 11 ms in (1, 6, 11), well
    // before the quit at 60 ms.
    if (++ticks == 3) timer->stop();
  });
  q.after(2ms, [&] { ++once; });
  int dropped = 0;
  q.every(1ms, 1ms, [&] { ++dropped; });  // its handle is gone at once, and so is the timer
  q.after(60ms, [&] { q.quit(); });
  q.run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(dropped, 0);
}

}  // namespace
}  // namespace murmelo
