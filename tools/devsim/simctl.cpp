// simctl: "io <udid> screenshot" and "list devices", over the devsim device set. A device folder
// holding a shots.jsonl file gets one line per screenshot there: its start time and path.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "device.h"
#include "jpeg.h"
#include "screen.h"
#include "tools.h"

namespace devsim {

namespace {

constexpr const char* kRuntime = "com.apple.CoreSimulator.SimRuntime.iOS-17-0";
constexpr int kScreenshotQuality = 90;

int usage() {
  std::fprintf(stderr,
               "usage: simctl io <device> screenshot [--type=jpeg] <file>\n"
               "       simctl list [devices] [-j|--json]\n");
  return 1;
}

// A UDID, or "booted" for the first booted device, as simctl accepts them.
std::optional<Device> resolveDevice(const std::string& which) {
  if (which != "booted") return findDevice(which);
  for (auto& d : listDevices())
    if (isBooted(d)) return d;
  return std::nullopt;
}

// Microseconds since the Unix epoch, the clock a test reading the shot log can read as well.
long long wallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

int screenshot(const std::string& udid, const Args& rest) {
  const long long started = wallMicros();
  std::string type, path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a.rfind("--type=", 0) == 0) type = a.substr(7);
    else if (a == "--type" && i + 1 < rest.size()) type = rest[++i];
    else if (a.rfind("--", 0) == 0 || !path.empty()) return usage();
    else path = a;
  }
  if (path.empty()) return usage();
  if (!type.empty() && type != "jpeg" && type != "jpg") {
    std::fprintf(stderr, "simctl: devsim writes only JPEG screenshots (--type=%s)\n", type.c_str());
    return 1;
  }
  auto dev = resolveDevice(udid);
  if (!dev) {
    std::fprintf(stderr, udid == "booted" ? "No devices are booted.\n" : "Invalid device: %s\n",
                 udid.c_str());
    return 1;
  }
  // Each shot's start, so that tests can see when and how often the screenshot workers shoot;
  // only while the log exists (a test creates it empty), so that a long demo does not fill it.
  const std::string shotLog = dev->file("shots.jsonl");
  if (exists(shotLog)) {
    nlohmann::json shot = {{"start_us", started}, {"path", path}};
    if (auto r = appendLine(shotLog, shot.dump()); !r) {
      std::fprintf(stderr, "simctl: %s\n", r.error().message.c_str());
      return 1;
    }
  }
  auto scene = loadScene(*dev, std::time(nullptr));
  if (!scene) {
    std::fprintf(stderr, "simctl: %s\n", scene.error().message.c_str());
    return 1;
  }
  auto jpeg = JpegEncoder().encode(renderScreen(*scene), kScreenshotQuality);
  if (!jpeg) {
    std::fprintf(stderr, "simctl: %s\n", jpeg.error().message.c_str());
    return 1;
  }
  if (auto r = writeFileAtomic(path, *jpeg); !r) {
    std::fprintf(stderr, "simctl: %s\n", r.error().message.c_str());
    return 1;
  }
  std::fprintf(stderr, "Wrote screenshot to: %s\n", path.c_str());
  return 0;
}

int list(const Args& rest) {
  bool json = false;
  for (const auto& a : rest) {
    if (a == "-j" || a == "--json") json = true;
    else if (a != "devices") return usage();
  }
  auto devices = listDevices();
  if (!json) {
    std::printf("== Devices ==\n-- iOS 17.0 --\n");
    for (const auto& d : devices)
      std::printf("    %s (%s) (%s)\n", d.info.name.c_str(), d.info.udid.c_str(),
                  isBooted(d) ? "Booted" : "Shutdown");
    return 0;
  }
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& d : devices)
    entries.push_back({{"name", d.info.name},
                       {"udid", d.info.udid},
                       {"state", isBooted(d) ? "Booted" : "Shutdown"},
                       {"isAvailable", true},
                       {"dataPath", d.dir + "/data"}});
  nlohmann::json out = {{"devices", {{kRuntime, entries}}}};
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

}  // namespace

int simctlMain(const Args& args) {
  if (args.size() >= 3 && args[0] == "io" && args[2] == "screenshot")
    return screenshot(args[1], Args(args.begin() + 3, args.end()));
  if (!args.empty() && args[0] == "list") return list(Args(args.begin() + 1, args.end()));
  return usage();
}

}  // namespace devsim
