#include "vistrel/capture/screenshot_route.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace vistrel {

namespace {

std::tm at(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

}  // namespace

TEST(ScreenshotDisposition, NamesTheDeviceAndTheTimeSafelyForTheHeader) {
  const std::tm t = at(2026, 3, 4, 5, 6, 7);
  EXPECT_EQ(screenshotDisposition("iPhone 15 Pro", t),
            "attachment; filename=\"iPhone 15 Pro 2026-03-04 05.06.07.png\"");
  EXPECT_EQ(screenshotDisposition("", t),
            "attachment; filename=\"Simulator 2026-03-04 05.06.07.png\"");
  // Quotes, backslashes and slashes could end the value or name a folder; line breaks could
  // start a header of their own.
  EXPECT_EQ(screenshotDisposition("a\"b\\c/d\r\nSet-Cookie: x", t),
            "attachment; filename=\"a_b_c_dSet-Cookie: x 2026-03-04 05.06.07.png\"");
  EXPECT_EQ(screenshotDisposition("Jos\xc3\xa9's \xf0\x9f\x93\xb1", t),
            "attachment; filename=\"Jos_'s _ 2026-03-04 05.06.07.png\"; "
            "filename*=UTF-8''Jos%C3%A9%27s%20%F0%9F%93%B1%202026-03-04%2005.06.07.png");
}

TEST(ScreenshotReply, IsThePngOrA503) {
  auto png = std::make_shared<const std::string>("\x89PNG...");
  Reply ok = screenshotReply(png, "attachment; filename=\"x.png\"");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(*ok.body, *png);
  EXPECT_EQ(ok.headers,
            (decltype(ok.headers){{"Content-Type", "image/png"},
                                  {"Content-Disposition", "attachment; filename=\"x.png\""},
                                  {"Cache-Control", "no-store"}}));
  Reply bad = screenshotReply(base::fail("screenshot failed: exit status 1"), "");
  EXPECT_EQ(bad.status, 503);
  EXPECT_EQ(*bad.body, "screenshot failed: exit status 1\n");
}

TEST(SharedShot, CallersDuringAShotShareItAndLaterOnesTakeANewOne) {
  std::atomic<int> taken{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false};
  SharedShot shots([&]() -> Shot {
    int n = ++taken;
    inside = true;
    if (n == 1) released.wait();
    return std::make_shared<const std::string>("shot " + std::to_string(n));
  });
  auto first = std::async(std::launch::async, [&] { return shots.get(); });
  while (!inside) std::this_thread::yield();
  auto second = std::async(std::launch::async, [&] { return shots.get(); });
  // The second caller has nothing to signal its wait; give it a moment to start waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  release.set_value();
  EXPECT_EQ(**first.get(), "shot 1");
  EXPECT_EQ(**second.get(), "shot 1");
  EXPECT_EQ(**shots.get(), "shot 2");
  EXPECT_EQ(taken, 2);
}

}  // namespace vistrel
