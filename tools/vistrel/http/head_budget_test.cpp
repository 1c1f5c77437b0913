#include "vistrel/http/head_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vistrel {
namespace {

TEST(HeadBudget, HeadsHoldWhatTheyCoverUpToTheLimitAndGiveItBack) {
  HeadBudget budget(100);
  {
    HeldHead a(budget), b(budget);
    EXPECT_TRUE(a.cover(60));
    EXPECT_TRUE(a.cover(40));  // already covered: nothing more is taken
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_FALSE(b.cover(41));  // would pass the limit: b holds nothing
    EXPECT_EQ(budget.held(), 60u);
    EXPECT_TRUE(b.cover(40));
    EXPECT_EQ(budget.held(), 100u);
    a.release();
    EXPECT_EQ(budget.held(), 40u);
    EXPECT_TRUE(a.cover(60));
    EXPECT_FALSE(a.cover(61));
    EXPECT_EQ(budget.held(), 100u);
  }
  EXPECT_EQ(budget.held(), 0u);  // both gave theirs back on the way out
  HeldHead huge(budget);
  EXPECT_FALSE(huge.cover(std::size_t(-1)));
  EXPECT_EQ(budget.held(), 0u);
}

TEST(HeadBudget, ConcurrentHeadsNeverHoldMoreThanTheLimit) {
  constexpr std::size_t kLimit = 1000;
  HeadBudget budget(kLimit);
  std::atomic<bool> over{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        HeldHead h(budget);
        for (std::size_t n = 50; n <= 400; n += 50)
          if (!h.cover(n)) break;
        if (budget.held() > kLimit) over = true;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(over);
  EXPECT_EQ(budget.held(), 0u);
}

}  // namespace
}  // namespace vistrel
