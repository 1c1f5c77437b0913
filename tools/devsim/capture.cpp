// devsim-capture: the stand-in capture helper. Writes the device's screen to standard output as
// length-prefixed JPEG records (4-byte big-endian length, then the image) at a steady rate until
// standard output closes.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "device.h"
#include "parse.h"
#include "jpeg.h"
#include "screen.h"
#include "tools.h"

namespace devsim {

namespace {

constexpr int kNoDevice = 3;

struct Options {
  std::string device;
  long fps = 30;
  int quality = 70;  // percent
};

// The value after the first occurrence of the option, as the real helper reads its options.
std::optional<std::string> optionValue(const Args& args, const std::string& name) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == name) return args[i + 1];
  return std::nullopt;
}

Options parseOptions(const Args& args) {
  Options o;
  o.device = optionValue(args, "--device").value_or("");
  if (auto v = optionValue(args, "--fps")) o.fps = base::parseInt<long>(*v).value_or(o.fps);
  o.fps = std::clamp(o.fps, 1L, 1000L);
  if (auto v = optionValue(args, "--quality")) {
    if (auto q = base::parseReal(*v)) o.quality = static_cast<int>(std::clamp(*q, 10.0, 100.0));
  }
  return o;
}

// The device named exactly so; with no name, the default device or else the only one.
std::optional<Device> pickDevice(const std::string& name) {
  auto devices = listDevices();
  for (const auto& d : devices)
    if (name.empty() ? d.info.udid == kDefaultUdid : d.info.name == name) return d;
  if (name.empty() && devices.size() == 1) return devices.front();
  return std::nullopt;
}

std::string record(const std::string& jpeg) {
  auto n = static_cast<std::uint32_t>(jpeg.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + jpeg;
}

}  // namespace

int captureMain(const Args& args) {
  Options o = parseOptions(args);
  auto dev = pickDevice(o.device);
  if (!dev) {
    std::fprintf(stderr, "devsim-capture: no device named \"%s\"\n", o.device.c_str());
    return kNoDevice;
  }
  // A closed pipe then shows as EPIPE from write, which ends the stream quietly.
  ::signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "devsim-capture: %s at %ld fps\n", dev->info.name.c_str(), o.fps);
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / o.fps);
  JpegEncoder encoder;
  std::optional<Scene> shown;
  std::string frame, lastError;
  // With DEVSIM_TICKER set, every frame carries its number, so a benchmark sees a screen that
  // changes at the full rate instead of once a second.
  const bool ticker = !base::envOr("DEVSIM_TICKER").empty();
  long frameNo = 0;
  for (auto next = Clock::now();; ++frameNo) {
    auto scene = loadScene(*dev, std::time(nullptr));
    if (scene && ticker) scene->ticker = "frame " + std::to_string(frameNo);
    // A broken state file is reported once, not at every frame; the last frame goes on meanwhile.
    std::string error = scene ? "" : scene.error().message;
    if (!error.empty() && error != lastError)
      std::fprintf(stderr, "devsim-capture: %s\n", error.c_str());
    lastError = error;
    // An unchanged scene draws the same bytes: encode only what changed.
    if (scene && (!shown || *scene != *shown)) {
      auto jpeg = encoder.encode(renderScreen(*scene), o.quality);
      if (!jpeg) {
        std::fprintf(stderr, "devsim-capture: %s\n", jpeg.error().message.c_str());
        return 1;
      }
      frame = record(*jpeg);
      shown = std::move(*scene);
    }
    if (!frame.empty()) {
      if (auto r = writeAll(STDOUT_FILENO, frame, "standard output"); !r) {
        if (r.error().code == EPIPE) return 0;
        std::fprintf(stderr, "devsim-capture: %s\n", r.error().message.c_str());
        return 1;
      }
    }
    next += period;
    // After a stall, keep the rate from now on instead of catching up in a burst.
    if (auto now = Clock::now(); now > next + period) next = now;
    std::this_thread::sleep_until(next);
  }
}

}  // namespace devsim
