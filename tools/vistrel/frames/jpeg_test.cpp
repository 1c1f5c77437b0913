#include "vistrel/frames/jpeg.h"
#include "jpeg_head.h"
#include "test_images.h"
#include "tj_encode.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace vistrel {

namespace {

RgbaImage gradient(int w, int h) {
  RgbaImage img{w, h, Pixels(static_cast<size_t>(w * h) * 4, 0)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      p[0] = static_cast<uint8_t>(x * 255 / w);
      p[1] = static_cast<uint8_t>(y * 255 / h);
      p[2] = 128;
      p[3] = 255;
    }
  return img;
}

int maxDiff(const RgbaImage& a, const RgbaImage& b) {
  int d = 0;
  for (size_t i = 0; i < a.pix.size(); ++i) d = std::max(d, std::abs(a.pix[i] - b.pix[i]));
  return d;
}

TEST(Jpeg, RoundTripsCloseToTheOriginal) {
  const RgbaImage img = gradient(64, 48);
  auto jpeg = encodeJpeg(img, 95);
  ASSERT_TRUE(jpeg) << jpeg.error().message;
  EXPECT_EQ(jpeg->substr(0, 3), "\xff\xd8\xff");
  auto back = decodeJpeg(*jpeg);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->width, 64);
  EXPECT_EQ(back->height, 48);
  EXPECT_LE(maxDiff(img, *back), 12);
  for (size_t i = 3; i < back->pix.size(); i += 4) ASSERT_EQ(back->pix[i], 255);
}

TEST(Jpeg, LowerQualityIsSmaller) {
  const RgbaImage img = gradient(200, 200);
  EXPECT_LT(encodeJpeg(img, 30)->size(), encodeJpeg(img, 95)->size());
}

TEST(Jpeg, DecodesGreyscaleToOpaqueGrey) {
  std::vector<uint8_t> grey(16 * 8);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 2);
  tjhandle h = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(h, grey.data(), 16, 16, 8, TJPF_GRAY, &buf, &size, TJSAMP_GRAY, 100, 0), 0);
  std::string jpeg(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(h);

  auto img = decodeJpeg(jpeg);
  ASSERT_TRUE(img) << img.error().message;
  for (size_t i = 0; i < grey.size(); ++i) {
    const uint8_t* p = img->pix.data() + i * 4;
    ASSERT_EQ(p[0], p[1]);
    ASSERT_EQ(p[1], p[2]);
    ASSERT_NEAR(p[0], grey[i], 2);
    ASSERT_EQ(p[3], 255);
  }
}

TEST(Jpeg, RejectsWhatItCannotCode) {
  const std::string jpeg = *encodeJpeg(gradient(32, 32), 80);
  for (const std::string& bad : {std::string(), std::string("not a jpeg at all"),
                                 jpeg.substr(0, jpeg.size() / 2), jpeg.substr(0, 20)})
    EXPECT_FALSE(decodeJpeg(bad)) << bad.size() << " bytes";
  EXPECT_FALSE(encodeJpeg(RgbaImage{}, 80));
  EXPECT_FALSE(encodeJpeg(gradient(8, 8), 0));
  EXPECT_FALSE(encodeJpeg(gradient(8, 8), 101));
  EXPECT_FALSE(encodeJpeg(RgbaImage{8, 8, Pixels(10, 0)}, 80));
}

// A header may claim far more pixels than its data holds; past maxFramePixels no decoder starts
// (one would ask for gigabytes first), while the largest frame allowed still decodes.
TEST(Jpeg, RefusesAHeaderClaimingTooManyPixels) {
  const std::string small = *encodeJpeg(gradient(32, 32), 80);
  const std::string huge = withClaimedSize(small, 65475, 64893);
  ASSERT_NE(huge, small);
  auto size = jpegSize(huge);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().message, "jpeg header: 65475x64893 is more pixels than a frame may have");
  EXPECT_FALSE(decodeJpeg(huge));
  EXPECT_FALSE(JpegRows::open(huge));
  EXPECT_FALSE(editTopRows(huge, 16, true, [](RgbaImage&) { return PixelRect{0, 0, 8, 8}; }));
  EXPECT_EQ(*jpegSize(withClaimedSize(small, 8192, 8192)), (std::pair{8192, 8192}));  // 64 Mi
  EXPECT_FALSE(jpegSize(withClaimedSize(small, 8192, 8193)));
}

TEST(Jpeg, ThreadsCodeIndependently) {
  const RgbaImage img = gradient(320, 240);
  const std::string want = *encodeJpeg(img, 70);
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto out = encodeJpeg(img, 70);
        auto back = out ? decodeJpeg(*out) : base::Result<RgbaImage>(base::fail("encode"));
        if (out && *out == want && back && back->width == 320) ++good[static_cast<size_t>(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 20);
}

// Grey JPEGs, as some capture sources write them.
std::string greyJpeg(int w, int h) {
  std::vector<uint8_t> grey(static_cast<size_t>(w * h));
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7 % 251);
  tjhandle t = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  tjCompress2(t, grey.data(), w, w, h, TJPF_GRAY, &buf, &size, TJSAMP_GRAY, 90, 0);
  std::string jpeg(reinterpret_cast<char*>(buf), size);
  tjFree(buf);
  tjDestroy(t);
  return jpeg;
}

// All rows of `jpeg` read `chunk` at a time into their own buffers.
base::Result<RgbaImage> readInRows(const std::string& jpeg, int chunk) {
  auto in = JpegRows::open(jpeg);
  if (!in) return std::unexpected(in.error());
  RgbaImage img{in->width(), in->height(), Pixels()};
  img.pix.resize(static_cast<size_t>(img.width) * img.height * 4);
  std::vector<uint8_t*> rows;
  for (int y = 0; y < img.height; ++y) rows.push_back(img.at(0, y));
  while (in->rowsRead() < img.height)
    if (auto ok = in->read(rows.data() + in->rowsRead(), chunk); !ok)
      return std::unexpected(ok.error());
  if (auto ok = in->finish(); !ok) return std::unexpected(ok.error());
  return img;
}

TEST(JpegRows, GivesDecodeJpegsBytes) {
  const std::string jpegs[] = {*encodeJpeg(gradient(1179, 64), 85),
                               *encodeJpeg(gradient(33, 17), 40), *encodeJpeg(gradient(1, 1), 100),
                               greyJpeg(45, 31)};
  for (const std::string& jpeg : jpegs)
    for (int chunk : {1, 3, 16, 1000}) {
      auto got = readInRows(jpeg, chunk);
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->pix, decodeJpeg(jpeg)->pix) << got->width << "x" << got->height;
    }
}

TEST(JpegRows, RefusesWhatDecodeJpegRefuses) {
  const std::string jpeg = *encodeJpeg(gradient(64, 64), 80);
  std::string flipped = jpeg;
  flipped[flipped.size() / 2] ^= 0x5a;  // damaged entropy data: a warning, or worse
  std::string trailing = jpeg.substr(0, jpeg.size() - 2) + "xx\xff\xd9";
  for (const std::string& bad :
       {std::string(), std::string("not a jpeg at all"), jpeg.substr(0, jpeg.size() / 2),
        jpeg.substr(0, 20), jpeg.substr(0, jpeg.size() - 2), flipped, trailing}) {
    EXPECT_EQ(readInRows(bad, 16).has_value(), decodeJpeg(bad).has_value())
        << bad.size() << " bytes";
  }
  EXPECT_FALSE(readInRows(jpeg.substr(0, jpeg.size() / 2), 16));
}

// A file that holds no image (its header cut short, or tables alone) leaves the next file's
// header readable: the decoder of the thread is not left part-way.
TEST(Jpeg, AHeaderCutShortDoesNotSpoilTheNext) {
  const std::string jpeg = *encodeJpeg(gradient(64, 48), 80);
  for (size_t cut : {size_t{0}, size_t{2}, size_t{20}, jpeg.size() / 2}) {
    (void)jpegSize(jpeg.substr(0, cut));
    auto size = jpegSize(jpeg);
    ASSERT_TRUE(size) << cut << ": " << size.error().message;
    EXPECT_EQ(*size, (std::pair{64, 48}));
  }
}

// `img` encoded `chunk` rows at a time.
base::Result<std::string> writeInRows(const RgbaImage& img, int quality, int chunk) {
  auto out = JpegRowsOut::open(img.width, img.height, quality);
  if (!out) return std::unexpected(out.error());
  std::vector<const uint8_t*> rows;
  for (int y = 0; y < img.height; ++y) rows.push_back(img.at(0, y));
  for (int y = 0; y < img.height; y += chunk)
    if (auto ok = out->write(rows.data() + y, std::min(chunk, img.height - y)); !ok)
      return std::unexpected(ok.error());
  return out->finish();
}

TEST(JpegRowsOut, WritesEncodeJpegsBytes) {
  struct Case {
    int w, h;
  } sizes[] = {{600, 1300}, {33, 17}, {1, 1}, {17, 600}};
  for (const Case& s : sizes) {
    const RgbaImage img = noise(s.w, s.h, 3);
    for (int quality : {1, 45, 65, 85, 95, 96, 100})
      for (int chunk : {1, 16, 5000}) {
        auto got = writeInRows(img, quality, chunk);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(*got, *encodeJpeg(img, quality))
            << s.w << "x" << s.h << " quality " << quality << " chunk " << chunk;
      }
  }
  EXPECT_FALSE(JpegRowsOut::open(0, 5, 80));
  EXPECT_FALSE(JpegRowsOut::open(5, 5, 0));
  EXPECT_FALSE(JpegRowsOut::open(5, 5, 101));
  auto part = JpegRowsOut::open(5, 5, 80);
  EXPECT_FALSE(part->finish());  // no rows written
}

}  // namespace

// Whatever the sampling or the scan layout, an edit of the top rows changes only the MCUs it
// touches (and the one pixel beside them that smooth upsampling blends): the result decodes,
// at the same size, to the same pixels everywhere else, and to the edit inside.
TEST(EditTopRows, ChangesOnlyTheMcusTouched) {
  const RgbaImage img = noise(203, 157, 5);
  struct Case {
    int samp, flags, mcuW, mcuH;
  } cases[] = {{TJSAMP_420, 0, 16, 16},
               {TJSAMP_444, 0, 8, 8},
               {TJSAMP_422, 0, 16, 8},
               {TJSAMP_GRAY, 0, 8, 8},
               {TJSAMP_420, TJFLAG_PROGRESSIVE, 16, 16}};
  const PixelRect r{70, 5, 120, 20};
  for (const Case& c : cases) {
    const std::string in = tjEncode(img, c.samp, c.flags);
    ASSERT_FALSE(in.empty());
    auto out = editTopRows(in, 40, true, [&](RgbaImage& top) {
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          top.at(x, y)[0] = top.at(x, y)[1] = top.at(x, y)[2] = 0;
      return r;
    });
    ASSERT_TRUE(out) << c.samp << ": " << out.error().message;
    ASSERT_TRUE(*out);
    const RgbaImage before = *decodeJpeg(in);
    auto after = decodeJpeg(**out);
    ASSERT_TRUE(after) << c.samp;
    ASSERT_EQ(after->width, img.width);
    ASSERT_EQ(after->height, img.height);
    const int x0 = r.left / c.mcuW * c.mcuW - 1, y0 = r.top / c.mcuH * c.mcuH - 1;
    const int x1 = (r.right + c.mcuW - 1) / c.mcuW * c.mcuW + 1,
              y1 = (r.bottom + c.mcuH - 1) / c.mcuH * c.mcuH + 1;
    int changed = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x)
        if ((x < x0 || x >= x1 || y < y0 || y >= y1) &&
            std::memcmp(before.at(x, y), after->at(x, y), 4) != 0)
          ++changed;
    EXPECT_EQ(changed, 0) << c.samp << " flags " << c.flags;
    for (int y = r.top + 2; y < r.bottom - 2; ++y)
      EXPECT_LT(after->at((r.left + r.right) / 2, y)[0], 14) << c.samp << " row " << y;
  }
}

// No change asked, no new JPEG; a broken file never reaches the edit.
TEST(EditTopRows, NothingToDoAndBrokenFiles) {
  const std::string in = tjEncode(noise(64, 64, 2), TJSAMP_420, 0);
  auto none = editTopRows(in, 16, true, [](RgbaImage&) { return PixelRect{}; });
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  for (const std::string& bad : {in.substr(0, in.size() / 2), std::string("not a jpeg")}) {
    bool called = false;
    auto r = editTopRows(bad, 16, true, [&](RgbaImage&) {
      called = true;
      return PixelRect{0, 0, 8, 8};
    });
    EXPECT_FALSE(r);
    EXPECT_FALSE(called);
  }
}

// A file may carry a zero quantization step, which decodes but cannot encode: the edit refuses
// it (its caller then encodes the frame whole) instead of dividing by zero.
TEST(EditTopRows, RefusesTablesWithAZeroStep) {
  std::string in = tjEncode(noise(64, 64, 2), TJSAMP_420, 0);
  const size_t dqt = in.find("\xff\xdb");
  ASSERT_NE(dqt, std::string::npos);
  in[dqt + 5 + 10] = 0;  // after the marker, the length and the table's id: its eleventh step
  ASSERT_TRUE(decodeJpeg(in));
  auto r = editTopRows(in, 16, true, [](RgbaImage&) { return PixelRect{0, 0, 8, 8}; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "jpeg encode: a quantization table holds a zero step");
}

}  // namespace vistrel
