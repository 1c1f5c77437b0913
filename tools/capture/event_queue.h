// The main event queue and the serial worker of lenstrap. `EventQueue` runs posted tasks and
// timed tasks one at a time on the thread that calls `run` (the main thread, for good once
// start-up is over; on macOS the main dispatch queue serves it, see serveMainThread);
// `SerialWorker` is an event queue with a thread of its own, started by its first task, so the
// tasks posted to it run in order, one after another. `post`, `postAfter` and `stop` may be called
// from any thread and never block on a running task.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

  // For a platform that serves the queue from its own loop: runs every task that is due now, in
  // order (tasks they post that are due run too), and returns when the next waiting task is due,
  // if any. Call from the serving thread only.
  std::optional<Clock::time_point> runDue();
  // Called after each post, from the posting thread, so that a platform loop learns of new work.
  // Set before any other thread posts.
  void setWake(std::function<void()> wake) { wake_ = std::move(wake); }

 private:
  void postAt(Clock::time_point when, Task task);

  std::mutex mu_;
  std::condition_variable changed_;
  // Keyed by due time and then by posting order, so equal times keep their order.
  std::multimap<Clock::time_point, Task> tasks_;
  bool stopped_ = false;
  std::function<void()> wake_;
};

// Hands the calling thread, the main thread, to `queue` for good. On macOS the main dispatch
// queue serves it (dispatch_main, event_queue_darwin.cpp), so that whatever a framework schedules
// on the main queue runs too; elsewhere this is `queue.run()`.
[[noreturn]] void serveMainThread(EventQueue& queue);

class SerialWorker {
 public:
  // `label` names the worker's thread, for debuggers and `ps`.
  explicit SerialWorker(std::string label);
  // Stops the worker after the task that is running, and joins its thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(EventQueue::Task task);
  std::size_t pending() { return queue_.pending(); }
  // Whether the worker's thread was started: a worker nobody posts to costs no thread.
  bool started() const { return thread_.joinable(); }

 private:
  std::string label_;
  EventQueue queue_;
  std::once_flag start_;
  std::thread thread_;
};

}  // namespace lenstrap
