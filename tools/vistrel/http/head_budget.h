// The memory that request heads still being read hold, summed over every connection of a server,
// and its ceiling: a stranger may open many connections and feed each a head that never ends,
// and while each is bounded on its own (the head limit), their sum must be as well. A connection
// takes bytes from the budget before it reads more of a head and gives them back once the head
// is whole or the connection ends (HeldHead). Thread-safe; never blocks.
#pragma once

#include <atomic>
#include <cstddef>

namespace vistrel {

class HeadBudget {
 public:
  explicit HeadBudget(std::size_t limit) : limit_(limit) {}

  // Takes `n` bytes; false, taking nothing, when the sum would pass the limit.
  bool take(std::size_t n);
  void give(std::size_t n);
  std::size_t held() const { return held_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
};

// What one connection holds of a budget: raised to cover its head's buffer as the head grows,
// returned whole by release() or the destructor. One connection's thread at a time.
class HeldHead {
 public:
  explicit HeldHead(HeadBudget& budget) : budget_(budget) {}
  ~HeldHead() { release(); }
  HeldHead(const HeldHead&) = delete;
  HeldHead& operator=(const HeldHead&) = delete;

  // Holds at least `bytes` in all; false, holding what it held, when the budget cannot give more.
  bool cover(std::size_t bytes);
  void release();

 private:
  HeadBudget& budget_;
  std::size_t held_ = 0;
};

}  // namespace vistrel
