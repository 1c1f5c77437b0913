#include "vistrel/http/head_budget.h"

namespace vistrel {

bool HeadBudget::take(std::size_t n) {
  std::size_t now = held_.load();
  do {
    if (n > limit_ || now > limit_ - n) return false;
  } while (!held_.compare_exchange_weak(now, now + n));
  return true;
}

void HeadBudget::give(std::size_t n) { held_.fetch_sub(n); }

bool HeldHead::cover(std::size_t bytes) {
  if (bytes <= held_) return true;
  if (!budget_.take(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void HeldHead::release() {
  budget_.give(held_);
  held_ = 0;
}

}  // namespace vistrel
