#include "vistrel/capture/screenshot_route.h"
#include "vistrel/capture/png_header.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

TEST(SharedShot, CallersDuringAShotShareItLaterOnesTakeANewOneAndTooManyAreRefused) {
  std::atomic<int> taken{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inside{false};
  auto shots = std::make_shared<SharedShot>(
      [&]() -> Shot {
        int n = ++taken;
        inside = true;
        if (n == 1) released.wait();
        return std::make_shared<const std::string>("shot " + std::to_string(n));
      },
      3);
  std::vector<std::promise<std::string>> got(4);
  auto deliver = [](std::promise<std::string>& p) {
    return [&p](const Shot& s) { p.set_value(**s); };
  };
  ASSERT_TRUE(shots->request(deliver(got[0])));
  while (!inside) std::this_thread::yield();
  // Callers wait without a thread of their own; past the bound, the next one is refused.
  ASSERT_TRUE(shots->request(deliver(got[1])));
  ASSERT_TRUE(shots->request(deliver(got[2])));
  EXPECT_FALSE(shots->request([](const Shot&) { ADD_FAILURE() << "a refused caller was called"; }));
  release.set_value();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].get_future().get(), "shot 1") << i;
  ASSERT_TRUE(shots->request(deliver(got[3])));
  EXPECT_EQ(got[3].get_future().get(), "shot 2");
  EXPECT_EQ(taken, 2);
}

// A PNG's signature and a whole IHDR chunk with its CRC, of the given size.
std::string pngHead(std::uint32_t w, std::uint32_t h) {
  std::string ihdr = "IHDR";
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  // CRC-32 of the chunk's type and data.
  std::uint32_t c = 0xFFFFFFFFu;
  for (char b : ihdr) {
    c ^= static_cast<unsigned char>(b);
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  c ^= 0xFFFFFFFFu;
  std::string out("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12);
  out += ihdr;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((c >> shift) & 0xFF);
  return out + "IDAT...";
}

TEST(ScreenshotFile, OnlyAWholePngHeaderOfTheDevicesSizeIsServed) {
  const std::string good = pngHead(1179, 2556);
  EXPECT_EQ(pngSize(good), (std::pair<std::uint32_t, std::uint32_t>{1179, 2556}));
  std::string badCrc = good;
  badCrc[30] ^= 1;
  const std::pair<int, int> device{1179, 2556};
  struct Case {
    const char* name;
    std::string bytes;
    const char* failure;  // empty: served
  } cases[] = {
      {"the device's size", good, ""},
      {"turned", pngHead(2556, 1179), ""},
      {"nothing", "", "screenshot: simctl wrote no image"},
      {"the signature alone", std::string("\x89PNG\r\n\x1a\n", 8),
       "screenshot: simctl wrote no PNG image"},
      {"a JPEG", "\xff\xd8\xff\xe0 a JPEG, not a PNG, of some length",
       "screenshot: simctl wrote no PNG image"},
      {"a header cut short", good.substr(0, 30), "screenshot: simctl wrote no PNG image"},
      {"a wrong CRC", badCrc, "screenshot: simctl wrote no PNG image"},
      {"no width", pngHead(0, 2556), "screenshot: simctl wrote no PNG image"},
      {"another size", pngHead(10, 10),
       "screenshot: simctl wrote an image of 10x10, not the device's 1179x2556"},
  };
  for (const auto& c : cases) {
    Shot shot = checkedPng(c.bytes, device);
    if (*c.failure == 0) {
      ASSERT_TRUE(shot) << c.name << ": " << shot.error().message;
      EXPECT_EQ(**shot, c.bytes) << c.name;
    } else {
      ASSERT_FALSE(shot) << c.name;
      EXPECT_EQ(shot.error().message, c.failure) << c.name;
    }
  }
  // A device whose size is not known: any whole header.
  EXPECT_TRUE(checkedPng(pngHead(10, 10), std::nullopt));
}

}  // namespace vistrel
