// The H.264 encoder alone, as /video runs it (the same layer and settings), on the frames of a
// recording: every frame is decoded to I420 first, untimed, then the frames are coded `rounds`
// times in order, one picture in flight at a time, the very first a key picture. Prints
// the CPU and wall time per picture and the bytes: the reference that bench/glass_bench.mjs sets
// beside vistrel's own CPU per picture with one /video viewer. Then decodes what it coded
// (OpenH264's decoder, untimed) and prints the luma PSNR of the pictures against the JPEGs'.
//   build/bin/h264_encode_bench frames.rec [bitrate] [rounds]
// frames.rec holds frame records (a 4-byte big-endian length, then one JPEG), or is one JPEG.
#include <sys/resource.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cmath>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/io.h"
#include "base/parse.h"
#include "vistrel/video/h264_encoder.h"

using namespace vistrel;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::vector<std::string> records(const std::string& bytes) {
  if (bytes.size() > 2 && bytes[0] == '\xff' && bytes[1] == '\xd8') return {bytes};
  std::vector<std::string> out;
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const size_t n = size_t(uint8_t(bytes[at])) << 24 | size_t(uint8_t(bytes[at + 1])) << 16 |
                     size_t(uint8_t(bytes[at + 2])) << 8 | size_t(uint8_t(bytes[at + 3]));
    if (at + 4 + n > bytes.size()) break;
    out.push_back(bytes.substr(at + 4, n));
    at += 4 + n;
  }
  return out;
}

// The pictures' luma PSNR against the JPEGs': decoded one by one, each compared with the
// picture it was coded from (the whole picture, its padding left out).
struct Quality {
  double mean = 0, worst = 0;
};

std::string annexB(const std::string& units, const ParameterSets* sets) {
  std::string out;
  auto put = [&](std::string_view nal) { out.append("\0\0\0\1", 4), out.append(nal); };
  if (sets) put(sets->sps), put(sets->pps);
  for (size_t at = 0; at + 4 <= units.size();) {
    const size_t n = size_t(uint8_t(units[at])) << 24 | size_t(uint8_t(units[at + 1])) << 16 |
                     size_t(uint8_t(units[at + 2])) << 8 | size_t(uint8_t(units[at + 3]));
    put(std::string_view(units).substr(at + 4, n));
    at += 4 + n;
  }
  return out;
}

Quality psnr(const std::vector<CodedPicture>& coded, const std::vector<const YuvPicture*>& from) {
  ISVCDecoder* dec = nullptr;
  WelsCreateDecoder(&dec);
  SDecodingParam param{};
  param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
  dec->Initialize(&param);
  Quality q{0, 1e9};
  size_t n = 0;
  for (size_t i = 0; i < coded.size(); ++i) {
    const std::string bytes =
        annexB(coded[i].unit.data, coded[i].unit.key ? &coded[i].sets : nullptr);
    unsigned char* planes[3] = {};
    SBufferInfo info{};
    const int rc = dec->DecodeFrameNoDelay(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<int>(bytes.size()), planes, &info);
    if (info.iBufferStatus != 1) {
      std::fprintf(stderr, "h264_encode_bench: picture %zu not decoded (%d)\n", i, rc);
      continue;
    }
    const YuvPicture& p = *from[i];
    const int stride = info.UsrData.sSystemBuffer.iStride[0];
    double sum = 0;
    for (int y = 0; y < p.pictureHeight; ++y)
      for (int x = 0; x < p.pictureWidth; ++x) {
        const double d = double(planes[0][size_t(y) * stride + x]) - p.yRow(y)[x];
        sum += d * d;
      }
    const double mse = std::max(sum / (double(p.pictureWidth) * p.pictureHeight), 1e-3);
    const double db = 10 * std::log10(255.0 * 255.0 / mse);
    q.mean += db, q.worst = std::min(q.worst, db), ++n;
  }
  dec->Uninitialize();
  WelsDestroyDecoder(dec);
  if (n) q.mean /= double(n);
  return q;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: h264_encode_bench frames.rec [bitrate] [rounds]\n");
    return 2;
  }
  auto file = base::readFile(argv[1]);
  const int bitrate = argc > 2 ? base::parseInt<int>(argv[2]).value_or(4'000'000) : 4'000'000;
  const int rounds = argc > 3 ? base::parseInt<int>(argv[3]).value_or(3) : 3;
  if (!file) {
    std::fprintf(stderr, "h264_encode_bench: %s\n", file.error().message.c_str());
    return 1;
  }
  std::vector<std::shared_ptr<const YuvPicture>> pictures;
  const double d0 = cpuSeconds();
  for (const std::string& jpeg : records(*file)) {
    auto p = std::make_shared<YuvPicture>();
    if (decodeToYuv(jpeg, *p)) pictures.push_back(p);
  }
  const double decoded = cpuSeconds() - d0;
  if (pictures.empty()) {
    std::fprintf(stderr, "h264_encode_bench: no frame in %s\n", argv[1]);
    return 1;
  }
  std::mutex m;
  std::condition_variable cv;
  size_t done = 0, bytes = 0;
  bool failed = false;
  std::vector<CodedPicture> coded;
  std::vector<const YuvPicture*> from;
  auto enc = H264Encoder::open({pictures[0]->width, pictures[0]->height, bitrate, 60},
                               [&](base::Result<CodedPicture> r) {
                                 std::lock_guard lock(m);
                                 ++done;
                                 if (r) {
                                   bytes += r->unit.data.size();
                                   coded.push_back(*r);
                                 } else {
                                   failed = true;
                                 }
                                 cv.notify_one();
                               });
  if (!enc) {
    std::fprintf(stderr, "h264_encode_bench: %s\n", enc.error().message.c_str());
    return 1;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpuSeconds();
  size_t given = 0;
  for (int r = 0; r < rounds; ++r)
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (pictures[i]->width != pictures[0]->width || pictures[i]->height != pictures[0]->height)
        continue;
      from.push_back(pictures[i].get());
      (*enc)->encode(pictures[i], given == 0, given, static_cast<int64_t>(given * 1000 / 60));
      ++given;
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return done == given; });
    }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpuSeconds() - c0;
  if (failed) {
    std::fprintf(stderr, "h264_encode_bench: the encoder failed\n");
    return 1;
  }
  std::printf("h264 %dx%d, %zu pictures: cpu %.2f ms, wall %.2f ms, %.1f KB per picture\n",
              pictures[0]->width, pictures[0]->height, given, cpu * 1000 / double(given),
              wall * 1000 / double(given), double(bytes) / 1024 / double(given));
  std::printf("  (%.0f bytes per picture)\n", double(bytes) / double(given));
  std::printf("decoding each JPEG whole to I420, before the above: cpu %.2f ms per frame\n",
              decoded * 1000 / double(pictures.size()));
  const Quality q = psnr(coded, from);
  std::printf("h264 luma PSNR against the JPEGs: mean %.1f dB, worst %.1f dB\n", q.mean, q.worst);
  return 0;
}
