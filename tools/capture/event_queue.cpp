#include "event_queue.h"

#include <pthread.h>

namespace lenstrap {

void EventQueue::postAt(Clock::time_point when, Task task) {
  {
    std::lock_guard lock(mu_);
    tasks_.emplace(when, std::move(task));
  }
  changed_.notify_one();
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

SerialWorker::SerialWorker(std::string label) {
  thread_ = std::thread([this, label = std::move(label)] {
#if defined(__APPLE__)
    pthread_setname_np(label.substr(0, 63).c_str());
#else
    pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
#endif
    queue_.run();
  });
}

SerialWorker::~SerialWorker() {
  queue_.stop();
  thread_.join();
}

}  // namespace lenstrap
