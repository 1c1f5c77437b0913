/*
 * Tasks wait in one time-ordered map guarded by `mu_`; the serving thread takes the earliest once
 * it is due and runs it with the lock released. run() sleeps on `changed_` between tasks, while
 * runDue() returns to a platform loop, which hears of new work through `wake_`. SerialWorker
 * serves such a queue on a thread that its first post starts.
 */
#include "event_queue.h"

#include <pthread.h>

#include <cstdlib>

namespace lenstrap {

void EventQueue::postAt(Clock::time_point when, Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.emplace(when, std::move(task));
  }
  changed_.notify_one();
  if (wake_) wake_();
}

void EventQueue::stop() {
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
  }
  changed_.notify_all();
}

std::size_t EventQueue::pending() {
  std::lock_guard lock(mu_);
  return tasks_.size();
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
      // This wait also ends when a task is posted or the queue stops, so the loop starts over and
      // looks up the front again: an earlier task may be there by then.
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

#if !defined(__APPLE__)
void serveMainThread(EventQueue& queue) {
  queue.run();
  std::abort();  // the main queue is never stopped
}
#endif

SerialWorker::SerialWorker(std::string label) : label_(std::move(label)) {}

void SerialWorker::post(EventQueue::Task task) {
  std::call_once(start_, [this] {
    thread_ = std::thread([this] {
#if defined(__APPLE__)
      pthread_setname_np(label_.substr(0, 63).c_str());
#else
      pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
#endif
      queue_.run();
    });
  });
  queue_.post(std::move(task));
}

SerialWorker::~SerialWorker() {
  // The stop has to come first: run() returns only once the queue is stopped, so the join would
  // otherwise never end.
  queue_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace lenstrap
