#include "vistrel/video/video_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/presets.h"

namespace vistrel {

namespace {

using namespace std::chrono_literals;

// A grey w × h screen with a white box at column x.
Frame screen(int w, int h, int x) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w) * h * 4, 110)};
  for (int r = 40; r < 90; ++r)
    for (int c = x; c < x + 40 && c < w; ++c) std::fill_n(img.at(c, r), 3, 240);
  return std::make_shared<const std::string>(*encodeJpeg(img, 90));
}

// A viewer's queue with a wait for what it is given.
struct Watcher {
  std::shared_ptr<SampleQueue> queue = std::make_shared<SampleQueue>();
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;

  Watcher() {
    queue->onReady([this] {
      std::lock_guard lock(m);
      ready = true;
      cv.notify_all();
    });
  }
  // The pictures given within `d` once at least `n` have come (or all that came in `d`).
  std::vector<Sample> take(size_t n, MonoClock::duration d = 20s) {
    std::vector<Sample> got;
    const auto end = MonoClock::now() + d;
    while (got.size() < n) {
      std::unique_lock lock(m);
      if (!cv.wait_until(lock, end, [&] { return ready; })) break;
      ready = false;
      lock.unlock();
      for (auto& s : queue->takeAll()) got.push_back(s);
    }
    return got;
  }
};

struct VideoStreamTest : testing::Test {
  void SetUp() override { initPresets(60, "saver"); }
  Hub hub;
};

TEST_F(VideoStreamTest, AViewerStartsAtAKeyPictureAndGetsOnePerNewFrame) {
  hub.pushFrame(screen(400, 868, 0));
  VideoStream stream(hub);
  Watcher a;
  stream.addViewer(a.queue);
  auto first = a.take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(first[0]->unit.key);
  EXPECT_EQ(first[0]->format->codedWidth, 400);
  for (int i = 1; i <= 3; ++i) {
    hub.pushFrame(screen(400, 868, 10 * i));
    auto next = a.take(1);
    ASSERT_EQ(next.size(), 1u) << "frame " << i;
    EXPECT_FALSE(next[0]->unit.key);
    EXPECT_EQ(next[0]->format, first[0]->format) << "one format object for the stream";
  }
  hub.pushFrame(screen(400, 868, 30));  // the same bytes: the hub drops it
  EXPECT_TRUE(a.take(1, 300ms).empty());
  stream.removeViewer(a.queue);
}

TEST_F(VideoStreamTest, ASecondViewerGetsAKeyPictureAtOnceOnAStillScreen) {
  hub.pushFrame(screen(400, 868, 0));
  VideoStream stream(hub);
  Watcher a, b;
  stream.addViewer(a.queue);
  ASSERT_EQ(a.take(1).size(), 1u);
  hub.pushFrame(screen(400, 868, 10));
  ASSERT_EQ(a.take(1).size(), 1u);
  stream.addViewer(b.queue);
  auto got = b.take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0]->unit.key);
  // The first viewer has it too, so that both go on from it.
  auto again = a.take(1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], got[0]);
  stream.removeViewer(a.queue);
  stream.removeViewer(b.queue);
}

TEST_F(VideoStreamTest, ANewSizeIsANewFormatFromAKeyPicture) {
  hub.pushFrame(screen(400, 867, 0));
  VideoStream stream(hub);
  Watcher a;
  stream.addViewer(a.queue);
  auto first = a.take(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->format->codedHeight, 868);
  EXPECT_EQ(first[0]->format->pictureHeight, 867);
  hub.pushFrame(screen(867, 400, 0));
  auto turned = a.take(1);
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_TRUE(turned[0]->unit.key);
  EXPECT_EQ(turned[0]->format->codedWidth, 868);
  EXPECT_EQ(turned[0]->format->pictureWidth, 867);
  EXPECT_EQ(turned[0]->format->codedHeight, 400);
  stream.removeViewer(a.queue);
}

Sample at(MonoClock::time_point t, bool key) {
  return std::make_shared<const VideoSample>(VideoSample{nullptr, AccessUnit{"x", key}, t});
}

TEST(SampleQueue, StartsAtAKeyPictureAndSkipsToTheNextWhenFarBehind) {
  SampleQueue q;
  const auto t0 = MonoClock::now();
  q.offer(at(t0, false));  // before any key picture: of no use
  q.offer(at(t0 + 10ms, true));
  q.offer(at(t0 + 20ms, false));
  EXPECT_EQ(q.takeAll().size(), 2u);
  // Not taken for longer than the lag allows: dropped, up to the next key picture.
  q.offer(at(t0 + 30ms, false));
  q.offer(at(t0 + 30ms + kMaxViewerLag + 1ms, false));
  q.offer(at(t0 + 40ms + kMaxViewerLag, false));
  EXPECT_TRUE(q.takeAll().empty());
  EXPECT_EQ(q.skips(), 1u);
  q.offer(at(t0 + 50ms + kMaxViewerLag, true));
  q.offer(at(t0 + 60ms + kMaxViewerLag, false));
  auto got = q.takeAll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[0]->unit.key);
}

}  // namespace

}  // namespace vistrel
