#include "base/event_queue.h"

#include "base/thread_name.h"

namespace base {

void EventQueue::postAt(Clock::time_point when, Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.emplace(when, std::move(task));
  }
  changed_.notify_one();
  wake();
}

std::shared_ptr<EventQueue::Timer> EventQueue::every(Clock::duration period, Clock::duration first,
                                                     Task tick) {
  auto timer = std::make_shared<Timer>();
  tickAt(timer, Clock::now() + first, period, std::make_shared<Task>(std::move(tick)));
  return timer;
}

// Only a weak hold on the timer travels with the queued tick, so a dropped handle ends the ticks.
void EventQueue::tickAt(std::weak_ptr<Timer> timer, Clock::time_point when, Clock::duration period,
                        std::shared_ptr<Task> tick) {
  postAt(when, [this, timer = std::move(timer), when, period, tick = std::move(tick)] {
    auto held = timer.lock();
    if (!held || held->stopped_) return;
    (*tick)();
    if (!held->stopped_) tickAt(timer, when + period, period, tick);
  });
}

void EventQueue::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  changed_.notify_all();
  wake();
}

bool EventQueue::stopped() {
  std::lock_guard lock(mu_);
  return stopped_;
}

std::size_t EventQueue::pending() {
  std::lock_guard lock(mu_);
  return tasks_.size();
}

void EventQueue::setWake(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

// A copy is called, outside the lock, so that a wake set while other threads post is safe.
void EventQueue::wake() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    wake = wake_;
  }
  if (wake) wake();
}

void EventQueue::run() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    if (tasks_.empty()) {
      changed_.wait(lock);
      continue;
    }
    auto first = tasks_.begin();
    if (first->first > Clock::now()) {
      changed_.wait_until(lock, first->first);
      continue;
    }
    Task task = std::move(first->second);
    tasks_.erase(first);
    // The lock is released while the task runs, so it may post further tasks.
    lock.unlock();
    task();
    lock.lock();
  }
}

std::optional<EventQueue::Clock::time_point> EventQueue::runDue() {
  std::unique_lock lock(mu_);
  while (!stopped_ && !tasks_.empty() && tasks_.begin()->first <= Clock::now()) {
    Task task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    lock.unlock();
    task();
    lock.lock();
  }
  if (stopped_ || tasks_.empty()) return std::nullopt;
  return tasks_.begin()->first;
}

EventQueue& mainQueue() {
  static EventQueue queue;
  return queue;
}

SerialWorker::SerialWorker(std::string label) : label_(std::move(label)) {}

void SerialWorker::post(EventQueue::Task task) {
  std::call_once(start_, [this] {
    thread_ = std::thread([this] {
      setThreadName(label_);
      queue_.run();
    });
  });
  queue_.post(std::move(task));
}

SerialWorker::~SerialWorker() {
  queue_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace base
