// The main event queue and the serial worker, shared by the programs. `EventQueue` runs posted
// tasks, timed tasks and the ticks of repeating timers one at a time on the thread that serves it:
// `run` serves it on the calling thread, and `serveMainThread` hands it the main thread (on macOS
// through the main run loop, so that what a framework schedules on the main dispatch queue or the
// main run loop runs as well). `SerialWorker` is an event queue with a thread of its own, started
// by its first task, so the tasks posted to it run in order, one after another. `post`,
// `postAfter`, `every` and `stop` may be called from any thread and never block on a running
// task; a timer's `stop` is for the serving thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace base {

class EventQueue {
 public:
  using Clock = std::chrono::steady_clock;
  using Task = std::function<void()>;

  // A repeating timer: it ticks while its handle is held and until `stop`.
  class Timer {
   public:
    // No tick runs after this returns (call it on the serving thread).
    void stop() { stopped_ = true; }

   private:
    friend class EventQueue;
    bool stopped_ = false;
  };

  // Runs `task` as soon as the tasks before it have run.
  void post(Task task) { postAt(Clock::now(), std::move(task)); }
  // Runs `task` once, `delay` from now; tasks due at the same time run in the order posted.
  void postAfter(Clock::duration delay, Task task) {
    postAt(Clock::now() + delay, std::move(task));
  }
  // Runs `tick` every `period`, the first time `first` from now, until the timer is stopped or
  // its handle dropped. Ticks keep to the period's grid rather than drifting by the time each
  // tick takes.
  std::shared_ptr<Timer> every(Clock::duration period, Clock::duration first, Task tick);

  // Serves the queue on the calling thread until `stop`; tasks still waiting then are dropped.
  void run();
  void stop();
  bool stopped();

  // The number of tasks waiting, due or not.
  std::size_t pending();

  // For a platform that serves the queue from its own loop: runs every task that is due now, in
  // order (tasks they post that are due run too), and returns when the next waiting task is due,
  // if any. Call from the serving thread only.
  std::optional<Clock::time_point> runDue();
  // Called after each post and after `stop`, from the calling thread, so that a platform loop
  // learns of new work.
  void setWake(std::function<void()> wake);

 private:
  void postAt(Clock::time_point when, Task task);
  void tickAt(std::weak_ptr<Timer> timer, Clock::time_point when, Clock::duration period,
              std::shared_ptr<Task> tick);
  void wake();

  std::mutex mu_;
  std::condition_variable changed_;
  // Keyed by due time and then by posting order, so equal times keep their order.
  std::multimap<Clock::time_point, Task> tasks_;
  bool stopped_ = false;
  std::function<void()> wake_;
};

// The process's main event queue, for `serveMainThread`.
EventQueue& mainQueue();

// Hands the calling thread, the main thread, to `queue` until it is stopped. On macOS the main
// run loop serves it (event_queue_darwin.cpp); elsewhere this is `queue.run()`.
void serveMainThread(EventQueue& queue);

class SerialWorker {
 public:
  // `label` names the worker's thread.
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

}  // namespace base
