// Work cut into parts that run side by side: the caller runs the first part itself while helper
// threads, kept for the pool's whole life, run the others, and the call returns once every part
// has ended. For work of a few milliseconds a frame (lenstrap encodes each frame in strips),
// where starting threads for every call would cost more than it saves. One caller at a time.
#pragma once

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace base {

class ForkJoin {
 public:
  // `helpers` threads beside the caller's.
  explicit ForkJoin(int helpers);
  ~ForkJoin();
  ForkJoin(const ForkJoin&) = delete;
  ForkJoin& operator=(const ForkJoin&) = delete;

  // How many parts can run at once: the helpers and the caller.
  int width() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(0) .. job(parts - 1), at most width() parts, job(0) on the calling thread.
  void run(int parts, const std::function<void(int)>& job);

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
  std::vector<std::thread> threads_;
};

}  // namespace base
