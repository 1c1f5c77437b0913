/*
 * Checks the order in which the queue and the worker run their tasks, using the real clock and a
 * real thread.
 */
#include "event_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace lenstrap {
namespace {

using namespace std::chrono_literals;

TEST(EventQueue, RunsTasksByDueTimeThenInPostingOrder) {
  EventQueue q;
  std::vector<int> order;
  q.postAfter(60ms, [&] { order.push_back(4); });
  // The last task due, so its stop() ends run() only after the other four have run.
  q.postAfter(60ms, [&] {
    order.push_back(5);
    q.stop();
  });
  q.post([&] {
    order.push_back(1);
    q.post([&] { order.push_back(3); });  // posted from a task: after those already due
  });
  q.post([&] { order.push_back(2); });
  auto t0 = EventQueue::Clock::now();
  q.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_GE(EventQueue::Clock::now() - t0, 60ms);
}

TEST(SerialWorker, RunsTasksOneAtATimeInOrderOffTheCallersThread) {
  std::vector<int> order;
  std::promise<std::thread::id> ran;
  {
    SerialWorker w("test");
    for (int i = 0; i < 100; ++i) w.post([&order, i] { order.push_back(i); });
    w.post([&] { ran.set_value(std::this_thread::get_id()); });
    // Blocks until the last task has run; without this wait the worker's destructor could drop
    // tasks still queued.
    EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
  }
  // The worker's thread was joined at the end of the block, so `order` is read without a lock.
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace lenstrap
