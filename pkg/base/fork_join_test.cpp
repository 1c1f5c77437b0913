#include "base/fork_join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Every part runs once a call, each on its own thread, the first on the caller's, and the call
// returns only once all have ended: nothing a part writes is seen half done.
TEST(ForkJoin, RunsEveryPartOnceSideBySideAndWaitsForAll) {
  base::ForkJoin pool(3);
  ASSERT_EQ(pool.width(), 4);
  for (int parts : {4, 2, 1, 4, 0, 3}) {
    std::vector<int> ran(4, 0);
    std::vector<std::thread::id> on(4);
    pool.run(parts, [&](int i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(i == 0 ? 0 : 2));
      ++ran[static_cast<size_t>(i)];
      on[static_cast<size_t>(i)] = std::this_thread::get_id();
    });
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ran[static_cast<size_t>(i)], i < parts ? 1 : 0) << parts;
    if (parts == 0) continue;
    EXPECT_EQ(on[0], std::this_thread::get_id());
    EXPECT_EQ(std::set(on.begin(), on.begin() + parts).size(), static_cast<size_t>(parts));
  }
}

TEST(ForkJoin, AskedForMorePartsThanItHasRunsAsManyAsItHas) {
  base::ForkJoin none(0);
  std::atomic<int> ran = 0;
  none.run(3, [&](int) { ++ran; });
  EXPECT_EQ(ran, 1);
}

}  // namespace
