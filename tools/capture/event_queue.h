// The main event queue and the serial worker of lenstrap. `EventQueue` runs posted tasks and
// timed tasks one at a time on the thread that calls `run` (the main thread, for good once
// start-up is over); `SerialWorker` is an event queue with a thread of its own, so the tasks
// posted to it run in order, one after another. `post`, `postAfter` and `stop` may be called from
// any thread and never block on a running task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lenstrap {

class EventQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // Runs `task` as soon as the tasks before it have run.
  void post(Task task) { postAt(Clock::now(), std::move(task)); }
  // Runs `task` once, `delay` from now; tasks due at the same time run in the order posted.
  void postAfter(Clock::duration delay, Task task) { postAt(Clock::now() + delay, std::move(task)); }

  // Serves the queue on the calling thread until `stop`; tasks still waiting then are dropped.
  void run();
  void stop();

  // The number of tasks waiting, due or not.
  std::size_t pending();

 private:
  void postAt(Clock::time_point when, Task task);

  std::mutex mu_;
  std::condition_variable changed_;
  // Keyed by due time and then by posting order, so equal times keep their order.
  std::multimap<Clock::time_point, Task> tasks_;
  bool stopped_ = false;
};

class SerialWorker {
 public:
  // `label` names the worker's thread, for debuggers and `ps`.
  explicit SerialWorker(std::string label);
  // Stops the worker after the task that is running, and joins its thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(EventQueue::Task task) { queue_.post(std::move(task)); }
  std::size_t pending() { return queue_.pending(); }

 private:
  EventQueue queue_;
  std::thread thread_;
};

}  // namespace lenstrap
