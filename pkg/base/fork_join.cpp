#include "base/fork_join.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

struct ForkJoin::Shared {
  std::mutex m;
  std::condition_variable work;
  std::condition_variable done;
  std::uint64_t round = 0;  // counts calls, so that a helper runs each one once
  int parts = 0;
  int running = 0;  // helpers' parts of this round not yet ended
  bool ending = false;
  const std::function<void(int)>* job = nullptr;
};

namespace {

void helper(ForkJoin::Shared& s, int part) {
  std::uint64_t seen = 0;
  std::unique_lock lock(s.m);
  for (;;) {
    s.work.wait(lock, [&] { return s.ending || s.round != seen; });
    if (s.ending) return;
    seen = s.round;
    if (part >= s.parts) continue;
    const auto* job = s.job;
    lock.unlock();
    (*job)(part);
    lock.lock();
    if (--s.running == 0) s.done.notify_one();
  }
}

}  // namespace

ForkJoin::ForkJoin(int helpers) : s_(std::make_shared<Shared>()) {
  for (int i = 1; i <= helpers; ++i) threads_.emplace_back(helper, std::ref(*s_), i);
}

ForkJoin::~ForkJoin() {
  {
    std::lock_guard lock(s_->m);
    s_->ending = true;
  }
  s_->work.notify_all();
  for (auto& t : threads_) t.join();
}

void ForkJoin::run(int parts, const std::function<void(int)>& job) {
  parts = std::clamp(parts, 0, width());
  if (parts == 0) return;
  {
    std::lock_guard lock(s_->m);
    s_->job = &job;
    s_->parts = parts;
    s_->running = parts - 1;
    ++s_->round;
  }
  if (parts > 1) s_->work.notify_all();
  job(0);
  std::unique_lock lock(s_->m);
  s_->done.wait(lock, [&] { return s_->running == 0; });
}

}  // namespace base
