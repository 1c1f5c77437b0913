// lenstrap's JPEG encoder alone (its strips on its own threads, as lenstrap runs it): encodes the
// same BGRX frame (a raw dump of the captured window) `rounds` times at the capture's quality and
// prints the CPU and wall time per frame, the limit that the capture's own cost is measured
// against.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/io.h"
#include "base/parse.h"
#include "capture/stream_jpeg.h"

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: lenstrap_encode_bench frame.bgra width height [quality] [rounds]\n");
    return 2;
  }
  auto pixels = base::readFile(argv[1]);
  auto w = base::parseInt<int>(argv[2]), h = base::parseInt<int>(argv[3]);
  int quality = argc > 4 ? base::parseInt<int>(argv[4]).value_or(85) : 85;
  int rounds = argc > 5 ? base::parseInt<int>(argv[5]).value_or(200) : 200;
  if (!pixels || !w || !h || pixels->size() < std::size_t(*w) * *h * 4) {
    std::fprintf(stderr, "lenstrap_encode_bench: no %s x %s BGRA frame in %s\n", argv[2], argv[3],
                 argv[1]);
    return 1;
  }
  lenstrap::Sample s;
  s.status = lenstrap::kFrameComplete;
  s.pixels = reinterpret_cast<const std::uint8_t*>(pixels->data());
  s.width = *w, s.height = *h, s.stride = std::size_t(*w) * 4;
  lenstrap::StripJpegEncoder enc;
  std::size_t bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpuSeconds();
  for (int i = 0; i < rounds; ++i) {
    auto jpeg = enc.encode(s, quality / 100.0);
    if (!jpeg) {
      std::fprintf(stderr, "lenstrap_encode_bench: %s\n", jpeg.error().message.c_str());
      return 1;
    }
    bytes = jpeg->size();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = cpuSeconds() - c0;
  std::printf("encoder alone: %.2f ms CPU/frame, %.2f ms wall/frame (%.1f frames/s), %zu bytes\n",
              cpu / rounds * 1000, wall / rounds * 1000, rounds / wall, bytes);
}
