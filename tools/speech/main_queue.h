// The main event queue: a serial queue of work items and timer ticks served by the main thread.
// `post` may be called from any thread (audio, synthesis and recognition callbacks, the
// standard-input watcher) and never blocks; everything else is for the thread that serves the
// queue. Work runs in the order it was posted. Asio stays inside main_queue_asio.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace murmelo {

class MainQueue {
 public:
  using Work = std::function<void()>;
  using Duration = std::chrono::steady_clock::duration;

  // A repeating timer; it runs while its handle is held and until `stop`.
  class Timer {
   public:
    virtual ~Timer() = default;
    // No tick runs after this returns (call it on the serving thread).
    virtual void stop() = 0;
  };

  MainQueue();
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // Queues `work` to run on the serving thread. Safe from any thread.
  void post(Work work);
  // Runs `tick` every `period`, the first time `first` from now, until the timer is stopped.
  std::shared_ptr<Timer> every(Duration period, Duration first, Work tick);
  // Runs `work` once, `delay` from now.
  void after(Duration delay, Work work);

  // Serves the queue on the calling thread until `quit` (the program never calls it: it ends
  // through an explicit exit). Blocks.
  void run();
  // Makes `run` return. Safe from any thread.
  void quit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's main queue, served by the main thread.
MainQueue& mainQueue();

}  // namespace murmelo
