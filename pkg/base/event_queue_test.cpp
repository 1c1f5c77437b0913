#include "base/event_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(EventQueue, RunsTasksByDueTimeThenInPostingOrder) {
  EventQueue q;
  std::vector<int> order;
  // Before the posts, whose due times count from when each is posted.
  const auto t0 = EventQueue::Clock::now();
  q.postAfter(60ms, [&] { order.push_back(4); });
  q.postAfter(60ms, [&] {
    order.push_back(5);
    q.stop();
  });
  q.post([&] {
    order.push_back(1);
    q.post([&] { order.push_back(3); });  // posted from a task: after those already due
  });
  q.post([&] { order.push_back(2); });
  q.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_GE(EventQueue::Clock::now() - t0, 60ms);
}

// The way a platform loop serves the queue (the main dispatch queue on macOS): it is woken by
// every post, runs what is due, and waits until the time runDue names.
TEST(EventQueue, ServedFromAPlatformLoopByWakesAndDueTimes) {
  EventQueue q;
  int wakes = 0;
  q.setWake([&] { ++wakes; });
  std::vector<int> order;
  q.postAfter(40ms, [&] { order.push_back(3); });
  q.post([&] {
    order.push_back(1);
    q.post([&] { order.push_back(2); });  // due at once: runs in the same drain
  });
  EXPECT_EQ(wakes, 2);

  auto t0 = EventQueue::Clock::now();
  std::optional<EventQueue::Clock::time_point> next = q.runDue();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(wakes, 3);
  ASSERT_TRUE(next);
  EXPECT_GE(*next - t0, 30ms);

  std::this_thread::sleep_until(*next);
  EXPECT_FALSE(q.runDue());  // nothing left: no time to wait for
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  q.stop();  // the loop is woken to see it, and ends
  EXPECT_EQ(wakes, 4);
  EXPECT_TRUE(q.stopped());
}

TEST(EventQueue, RunsWorkFromOtherThreadsOnTheServingThreadInOrder) {
  EventQueue q;
  std::vector<int> ran;
  std::vector<std::thread::id> where;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) {
      q.post([&, i] {
        ran.push_back(i);
        where.push_back(std::this_thread::get_id());
      });
    }
    q.post([&] { q.stop(); });
  });
  q.run();
  poster.join();
  ASSERT_EQ(ran.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], i);
  for (auto id : where) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(EventQueue, RepeatingTimerTicksUntilStoppedAndOneShotRunsOnce) {
  EventQueue q;
  int ticks = 0, once = 0;
  std::shared_ptr<EventQueue::Timer> timer;
  timer = q.every(5ms, 1ms, [&] {
    if (++ticks == 3) timer->stop();
  });
  q.postAfter(2ms, [&] { ++once; });
  int dropped = 0;
  q.every(1ms, 1ms, [&] { ++dropped; });  // its handle is gone at once, and so is the timer
  q.postAfter(60ms, [&] { q.stop(); });
  q.run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(dropped, 0);
}

// Served from a platform loop, the queue names the time it next wakes for: after every tick,
// however long the tick ran and however late it was served, the next is due a whole number of
// periods after the first.
TEST(EventQueue, RepeatingTimerKeepsToItsPeriodsGrid) {
  EventQueue q;
  int ticks = 0;
  auto timer = q.every(20ms, 5ms, [&] {
    ++ticks;
    std::this_thread::sleep_for(7ms);  // a tick that takes a good part of its period
  });
  std::optional<EventQueue::Clock::time_point> next = q.runDue();
  ASSERT_TRUE(next);
  const auto first = *next - ticks * 20ms;  // a tick already run on a busy machine
  while (ticks < 4) {
    std::this_thread::sleep_until(*next);
    next = q.runDue();
    ASSERT_TRUE(next);
    EXPECT_EQ(std::chrono::nanoseconds(*next - first).count(),
              std::chrono::nanoseconds(ticks * 20ms).count())
        << "after " << ticks << " ticks";
  }
}

TEST(SerialWorker, StartsItsThreadWithTheFirstTask) {
  SerialWorker idle("idle");
  EXPECT_FALSE(idle.started());

  SerialWorker used("used");
  std::promise<void> ran;
  used.post([&] { ran.set_value(); });
  EXPECT_TRUE(used.started());
  ran.get_future().get();
}

TEST(SerialWorker, RunsTasksOneAtATimeInOrderOffTheCallersThread) {
  std::vector<int> order;
  std::promise<std::thread::id> ran;
  {
    SerialWorker w("test");
    for (int i = 0; i < 100; ++i) w.post([&order, i] { order.push_back(i); });
    w.post([&] { ran.set_value(std::this_thread::get_id()); });
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace base
