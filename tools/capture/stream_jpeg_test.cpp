#include "capture/stream_jpeg.h"

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/jpeg_restarts.h"

namespace lenstrap {
namespace {

// The encoder reads the samples' bytes as B, G, R, X and keeps the quality it is given.
TEST(StripJpegEncoder, EncodesBgrxAtTheQualityGiven) {
  const int w = 32, h = 16;
  std::size_t stride = w * 4 + 12;  // rows padded, as shared-memory images may be
  std::vector<std::uint8_t> px(stride * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[y * stride + x * 4];
      p[0] = 200, p[1] = 40, p[2] = 10, p[3] = 0;  // blue-ish, alpha byte unused
    }
  Sample s;
  s.status = kFrameComplete;
  s.pixels = px.data(), s.width = w, s.height = h, s.stride = stride;
  StripJpegEncoder enc;
  auto low = enc.encode(s, 0.1);
  auto high = enc.encode(s, 1.0);
  ASSERT_TRUE(low && high);
  EXPECT_LT(low->size(), high->size());

  tjhandle d = tjInitDecompress();
  std::vector<std::uint8_t> rgb(w * h * 3);
  ASSERT_EQ(tjDecompress2(d, reinterpret_cast<const unsigned char*>(high->data()), high->size(),
                          rgb.data(), w, w * 3, h, TJPF_RGB, 0),
            0);
  tjDestroy(d);
  EXPECT_NEAR(rgb[0], 10, 4);
  EXPECT_NEAR(rgb[1], 40, 4);
  EXPECT_NEAR(rgb[2], 200, 4);

  s.pixels = nullptr;
  EXPECT_FALSE(enc.encode(s, 0.7));
}

// Cut into strips on several threads, a frame is the very file one encoder writes for it (a
// restart marker after every row of MCUs), whatever the height: strips end on whole MCU rows,
// and only the last is padded.
TEST(StripJpegEncoder, StripsJoinIntoTheFileOneEncoderWrites) {
  for (int h : {700, 300, 128, 17, 1}) {
    const int w = 203;
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
      px[i] = static_cast<std::uint8_t>((i * 7919u) >> 5 ^ (i / 812));
    Sample s;
    s.status = kFrameComplete;
    s.pixels = px.data(), s.width = w, s.height = h, s.stride = std::size_t(w) * 4;
    StripJpegEncoder one(1), four(4);
    auto a = one.encode(s, 0.85), b = four.encode(s, 0.85);
    ASSERT_TRUE(a && b) << h;
    EXPECT_EQ(*a, *b) << h;
    auto parts = base::splitAtRestarts(*b);
    ASSERT_TRUE(parts) << h;
    EXPECT_TRUE(parts->restartsEveryRow()) << h;
    EXPECT_EQ(parts->height, h);

    tjhandle d = tjInitDecompress();
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    EXPECT_EQ(tjDecompress2(d, reinterpret_cast<const unsigned char*>(b->data()), b->size(),
                            rgb.data(), w, w * 3, h, TJPF_RGB, 0),
              0)
        << h;
    tjDestroy(d);
  }
}

}  // namespace
}  // namespace lenstrap
