// Frame encoding on a 1179 × 2556 device frame under each preset, timed side by side with
// libjpeg-turbo alone: decoding the same JPEG and encoding an image of the output size at the
// same quality, nothing of ours in between. Single-threaded, so frames per second are per core.
//
//   encode_bench [frame.jpg] [rounds]
//
// Without a path it uses the shared reference frame when present, else a frame it draws.
#include <turbojpeg.h>
#include <cmath>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vistrel/frames/encode.h"
#include "vistrel/frames/island.h"
#include "vistrel/frames/jpeg.h"
#include "vistrel/frames/orientation.h"
#include "vistrel/frames/scale.h"

using namespace vistrel;

namespace {

using Clock = std::chrono::steady_clock;

double msOf(const std::function<void()>& f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A phone-like screen: gradient, flat blocks, and a dark island at the top centre.
std::string drawFrame() {
  RgbaImage img{1179, 2556, Pixels(1179u * 2556u * 4, 0)};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint8_t* p = img.at(x, y);
      bool block = (y / 180) % 3 == 1 && x > 60 && x < 1119;
      p[0] = block ? 240 : static_cast<uint8_t>(40 + y * 150 / img.height);
      p[1] = block ? 240 : static_cast<uint8_t>(90 + x * 120 / img.width);
      p[2] = block ? 245 : static_cast<uint8_t>(200 - y * 60 / img.height);
      p[3] = 255;
    }
  paintPill(img, {413, 40, 766, 143});
  return *encodeJpeg(img, 90);
}

std::string loadFrame(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Tj {
  tjhandle dec = tjInitDecompress();
  tjhandle enc = tjInitCompress();
  ~Tj() {
    tjDestroy(dec);
    tjDestroy(enc);
  }
};

// libjpeg-turbo alone: decode `jpeg` to RGBA, then encode `out` (the output-sized image) at q.
void reference(Tj& tj, const std::string& jpeg, const RgbaImage& out, int q) {
  const auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
  int w = 0, h = 0, ss = 0, cs = 0;
  tjDecompressHeader3(tj.dec, src, jpeg.size(), &w, &h, &ss, &cs);
  std::unique_ptr<unsigned char[]> pix(new unsigned char[static_cast<size_t>(w) * h * 4]);
  tjDecompress2(tj.dec, src, jpeg.size(), pix.get(), w, w * 4, h, TJPF_RGBA, 0);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  tjCompress2(tj.enc, out.pix.data(), out.width, out.width * 4, out.height, TJPF_RGBA, &buf, &size,
              TJSAMP_420, q, 0);
  tjFree(buf);
}

// The image our pipeline hands to the encoder, built once outside the timing.
RgbaImage outputImage(const std::string& jpeg, int maxW) {
  RgbaImage img = *decodeJpeg(jpeg);
  applyIsland(img);
  auto [w, h] = outputSize(img.width, img.height, maxW);
  if (w != img.width) img = scaleBilinear(img, w, h);
  return img;
}

// Peak signal-to-noise ratio of b against a (red, green and blue), in dB; 99 when identical.
double psnr(const RgbaImage& a, const RgbaImage& b) {
  if (a.width != b.width || a.height != b.height) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.pix.size(); ++i)
    if (i % 4 != 3) sum += (double(a.pix[i]) - b.pix[i]) * (double(a.pix[i]) - b.pix[i]);
  const double mse = sum / (double(a.pix.size()) / 4 * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The scaler as encodeFrame runs it, on a band of source rows still in cache: for every 16
// output rows, the source rows they read are copied to a band first (not timed), then scaled.
std::vector<double> bandScaleMs(const RgbaImage& src, int outW, int outH, int rounds) {
  const RowScaler scaler(src.width, src.height, outW, outH);
  const size_t stride = static_cast<size_t>(src.width) * 4;
  constexpr int chunk = 16;
  Pixels band, out(static_cast<size_t>(outW) * 4 * chunk);
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    double total = 0;
    for (int y = 0; y < outH; y += chunk) {
      const int n = std::min(chunk, outH - y);
      const int first = scaler.rowsFor(y).r0, last = scaler.rowsFor(y + n - 1).r1;
      band.assign(src.at(0, first), src.at(0, last) + stride);
      total += msOf([&] {
        for (int k = 0; k < n; ++k) {
          const RowScaler::Rows r = scaler.rowsFor(y + k);
          scaler.row(r, band.data() + stride * static_cast<size_t>(r.r0 - first),
                     band.data() + stride * static_cast<size_t>(r.r1 - first),
                     out.data() + static_cast<size_t>(outW) * 4 * static_cast<size_t>(k));
        }
      });
    }
    times.push_back(total);
  }
  return times;
}

struct Case {
  const char* name;
  streamCfg cfg;
};

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : ENCODE_BENCH_FIXTURE;
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 40;
  std::string bytes;
  if (std::filesystem::exists(path)) {
    bytes = loadFrame(path);
  } else {
    path = "(drawn frame)";
    bytes = drawFrame();
  }
  const Frame frame = std::make_shared<const std::string>(bytes);
  auto decoded = decodeJpeg(bytes);
  if (!decoded) {
    fmt::print(stderr, "{}: {}\n", path, decoded.error().message);
    return 1;
  }
  fmt::print("frame: {} ({}x{}, {} bytes), {} rounds, medians\n", path, decoded->width,
             decoded->height, bytes.size(), rounds);

  // Learn the island from the frame, as the server does on its first decoded frame.
  islandResetForTest();
  {
    RgbaImage learn = *decoded;
    applyIsland(learn);
  }
  {
    std::lock_guard lock(island.mu);
    fmt::print("island: {}\n",
               island.known ? fmt::format("found at x {:.3f}..{:.3f}, y {:.4f}..{:.4f}", island.x0,
                                          island.x1, island.y0, island.y1)
                            : std::string("not found (high case re-encodes without a pill)"));
    if (!island.known) island.checked = 0;  // keep the "high" case decoding
  }

  const Case cases[] = {{"high", {30, 0, 0}}, {"balanced", {6, 600, 65}}, {"saver", {3, 400, 45}}};
  Tj tj;
  fmt::print("{:<10} {:>9} {:>9} {:>7} {:>12} {:>12} {:>9}\n", "preset", "ours ms", "ref ms",
             "ratio", "ours fps", "ref fps", "PSNR dB");
  double balancedMs = 0;
  for (const Case& c : cases) {
    const int q = c.cfg.quality ? c.cfg.quality : 85;
    const RgbaImage out = outputImage(bytes, c.cfg.maxW);
    std::vector<double> ours, ref;
    for (int i = 0; i < rounds; ++i) {
      // Alternate the two round by round, each first in every other round, so that drifts of
      // the machine and what one leaves in the caches touch both alike.
      auto runOurs = [&] { ours.push_back(msOf([&] { (void)encodeFrame(frame, c.cfg); })); };
      auto runRef = [&] { ref.push_back(msOf([&] { reference(tj, bytes, out, q); })); };
      if (i % 2 == 0) {
        runOurs();
        runRef();
      } else {
        runRef();
        runOurs();
      }
    }
    const double o = median(ours), r = median(ref);
    if (std::string(c.name) == "balanced") balancedMs = o;
    // Our picture against the reference's (decoded in full, painted, scaled and encoded).
    const double db =
        psnr(*decodeJpeg(*encodeJpeg(out, q)), *decodeJpeg(*encodeFrame(frame, c.cfg)));
    fmt::print("{:<10} {:>9.2f} {:>9.2f} {:>7.3f} {:>12.1f} {:>12.1f} {:>9.1f}\n", c.name, o, r,
               o / r, 1000 / o, 1000 / r, db);
  }

  const auto [sw, sh] = outputSize(decoded->width, decoded->height, 600);
  std::vector<double> scale;
  for (int i = 0; i < rounds; ++i)
    scale.push_back(msOf([&] { (void)scaleBilinear(*decoded, sw, sh); }));
  const double s = median(scale);
  fmt::print("scaler alone {}x{} -> {}x{}: {:.2f} ms = {:.1f}% of balanced\n", decoded->width,
             decoded->height, sw, sh, s, 100 * s / balancedMs);
  const double b = median(bandScaleMs(*decoded, sw, sh, rounds));
  fmt::print("scaler on bands in cache, as encodeFrame scales: {:.2f} ms = {:.1f}% of balanced\n",
             b, 100 * b / balancedMs);

  // Pass-through: island given up, portrait, "high".
  {
    std::lock_guard lock(island.mu);
    island.known = false;
    island.checked = islandLearnFrames;
  }
  orientation.store(orientPortrait);
  constexpr int calls = 1000000;
  bool same = true;
  const double ms = msOf([&] {
    for (int i = 0; i < calls; ++i) same &= encodeFrame(frame, {30, 0, 0}).get() == frame.get();
  });
  fmt::print("pass-through: {:.1f} ns per frame, same buffer: {}\n", ms * 1e6 / calls,
             same ? "yes" : "NO");
  return same ? 0 : 1;
}
