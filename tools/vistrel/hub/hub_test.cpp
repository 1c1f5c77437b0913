#include "vistrel/hub/hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vistrel {

using namespace std::chrono_literals;

namespace {

Frame bytes(const std::string& s) { return std::make_shared<const std::string>(s); }

const MonoClock::time_point t0 = MonoClock::now();

TEST(Hub, StartsEmpty) {
  Hub hub;
  FrameState s = hub.current();
  EXPECT_EQ(s.frame, nullptr);
  EXPECT_EQ(s.ver, 0u);
  ASSERT_NE(s.changed, nullptr);
  EXPECT_FALSE(s.changed->fired());
}

TEST(Hub, AcceptsOnlyNewerDifferentFrames) {
  struct Push {
    MonoClock::duration at;
    std::string bytes;
    uint64_t verAfter;
  };
  // Each row publishes once; the version moves only for frames that are both later and different.
  const Push pushes[] = {
      {1ms, "a", 1},  {2ms, "a", 1},  // same bytes
      {3ms, "ab", 2},                 // longer
      {3ms, "xy", 2},                 // same capture time
      {2ms, "zz", 2},                 // earlier capture (a slow worker finishing late)
      {4ms, "xb", 3},                 // same length, different content
      {5ms, "", 3},                   // empty
  };
  Hub hub;
  for (const auto& p : pushes) {
    hub.pushFrameAt(t0 + p.at, bytes(p.bytes));
    EXPECT_EQ(hub.current().ver, p.verAfter) << "after " << p.bytes;
  }
  EXPECT_EQ(*hub.current().frame, "xb");
  hub.pushFrameAt(t0 + 6ms, nullptr);
  EXPECT_EQ(hub.current().ver, 3u);
}

TEST(Hub, AcceptsACaptureAtTheEarliestTime) {
  Hub hub;
  hub.pushFrameAt(MonoClock::time_point{}, bytes("a"));
  EXPECT_EQ(hub.current().ver, 1u);
}

TEST(Hub, PushFrameUsesTheCurrentTime) {
  Hub hub;
  hub.pushFrame(bytes("a"));
  hub.pushFrame(bytes("b"));
  EXPECT_EQ(hub.current().ver, 2u);
  // A capture that started before the last publication is older than it.
  hub.pushFrameAt(t0, bytes("c"));
  EXPECT_EQ(hub.current().ver, 2u);
}

TEST(Hub, ETagIsTheQuotedVersion) {
  EXPECT_EQ(etagOf(1), "\"1\"");
  EXPECT_EQ(etagOf(18446744073709551615ull), "\"18446744073709551615\"");
}

TEST(Hub, PublicationFiresAndReplacesTheChangeEvent) {
  Hub hub;
  auto before = hub.current().changed;
  int woke = 0;
  before->subscribe([&] { ++woke; });
  hub.pushFrameAt(t0 + 1ms, bytes("a"));
  EXPECT_EQ(woke, 1);
  EXPECT_TRUE(before->fired());
  auto after = hub.current().changed;
  EXPECT_NE(after, before);
  EXPECT_FALSE(after->fired());

  hub.pushFrameAt(t0 + 2ms, bytes("a"));  // a repeat wakes nobody
  EXPECT_FALSE(after->fired());
  hub.pushFrameAt(t0 + 3ms, bytes("b"));
  EXPECT_EQ(woke, 1);
  EXPECT_TRUE(after->fired());
}

TEST(ChangeEvent, FiresOnceAndLateSubscribersRunAtOnce) {
  ChangeEvent ev;
  int a = 0, b = 0, late = 0;
  ev.subscribe([&] { ++a; });
  auto tb = ev.subscribe([&] { ++b; });
  ev.unsubscribe(tb);
  ev.fire();
  ev.fire();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  ev.subscribe([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(FrameQueue, FullQueueSwapsItsUndeliveredFrameForTheNewerOneWithoutASecondWakeUp) {
  FrameQueue q;
  int ready = 0;
  q.onReady([&] { ++ready; });
  EXPECT_EQ(q.take(), nullptr);
  EXPECT_TRUE(q.offer(bytes("1")));
  EXPECT_FALSE(q.offer(bytes("2")));
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(*q.take(), "2");
  EXPECT_EQ(q.take(), nullptr);
  EXPECT_TRUE(q.offer(bytes("3")));
  EXPECT_EQ(*q.take(), "3");
  EXPECT_EQ(ready, 2);
}

TEST(Hub, ClientsGetTheCurrentFrameThenTheNewestOneEachTimeTheyTake) {
  Hub hub;
  hub.pushFrameAt(t0 + 1ms, bytes("a"));
  auto q = std::make_shared<FrameQueue>();
  hub.addClient(q);
  EXPECT_EQ(*q->take(), "a");
  // A client that has not taken "b" yet gets "c" in its place, the screen as it now is.
  hub.pushFrameAt(t0 + 2ms, bytes("b"));
  hub.pushFrameAt(t0 + 3ms, bytes("c"));
  EXPECT_EQ(*q->take(), "c");
  EXPECT_EQ(q->take(), nullptr);
  hub.removeClient(q);
  hub.pushFrameAt(t0 + 4ms, bytes("d"));
  EXPECT_EQ(q->take(), nullptr);
}

TEST(Hub, ClientAddedBeforeTheFirstFrameGetsNothingYet) {
  Hub hub;
  auto q = std::make_shared<FrameQueue>();
  hub.addClient(q);
  EXPECT_EQ(q->take(), nullptr);
  hub.pushFrameAt(t0 + 1ms, bytes("a"));
  EXPECT_EQ(*q->take(), "a");
}

TEST(Hub, FramesAreSharedNotCopied) {
  Hub hub;
  Frame f = bytes("a");
  auto q = std::make_shared<FrameQueue>();
  hub.addClient(q);
  hub.pushFrameAt(t0 + 1ms, f);
  EXPECT_EQ(hub.current().frame.get(), f.get());
  EXPECT_EQ(q->take().get(), f.get());
}

TEST(Nudge, HoldsOnePendingPost) {
  Hub hub;
  hub.postNudge();
  hub.postNudge();
  EXPECT_TRUE(hub.waitNudge(0ms));
  EXPECT_FALSE(hub.waitNudge(20ms));
}

TEST(Nudge, WakesAWaitingWorker) {
  Hub hub;
  std::atomic<bool> took{false};
  std::thread worker([&] { took = hub.waitNudge(60s); });
  std::this_thread::sleep_for(50ms);
  hub.postNudge();
  worker.join();
  EXPECT_TRUE(took);
  EXPECT_FALSE(hub.waitNudge(0ms));
}

TEST(Nudge, DelayedNudgeWakesAWorkerAlreadyWaitingAtItsTime) {
  Hub hub;
  std::atomic<bool> took{false};
  MonoClock::time_point woke;
  std::thread worker([&] {
    took = hub.waitNudge(60s);
    woke = MonoClock::now();
  });
  std::this_thread::sleep_for(20ms);
  const auto posted = MonoClock::now();
  hub.postNudgeAfter(50ms);
  worker.join();
  EXPECT_TRUE(took);
  EXPECT_GE(woke - posted, 50ms);
  EXPECT_FALSE(hub.waitNudge(100ms)) << "the delayed nudge was taken twice";
}

TEST(Nudge, DelayedNudgeComesAfterTheImmediateOneAndALaterPostMovesIt) {
  Hub hub;
  const auto posted = MonoClock::now();
  hub.postNudge();
  hub.postNudgeAfter(30ms);
  hub.postNudgeAfter(80ms);
  EXPECT_TRUE(hub.waitNudge(0ms));
  EXPECT_FALSE(hub.waitNudge(0ms));
  EXPECT_TRUE(hub.waitNudge(5s));
  EXPECT_GE(MonoClock::now() - posted, 80ms);
  EXPECT_FALSE(hub.waitNudge(100ms));
}

}  // namespace

}  // namespace vistrel
