// simctl: "io <udid> screenshot" (JPEG or PNG), "list devices", "openurl", "ui <udid> appearance",
// "pbcopy" and "pbpaste", over the devsim device set. A device folder holding a shots.jsonl file
// gets one line per screenshot there: its start time, type and path. Every command that acts on
// the device (openurl, ui, pbcopy, pbpaste) is recorded in its simctl-commands.jsonl, with the
// text pbcopy read. Test hook: while the device folder holds a file "hold-screenshot", a PNG
// screenshot waits (a minute at most) before it is taken.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/io.h"
#include "devsim/device.h"
#include "devsim/jpeg.h"
#include "devsim/log.h"
#include "devsim/png_encode.h"
#include "devsim/screen.h"
#include "devsim/tools.h"

namespace devsim {

namespace {

constexpr const char* kRuntime = "com.apple.CoreSimulator.SimRuntime.iOS-17-0";
constexpr int kScreenshotQuality = 90;

int usage() {
  base::writeLog(kPlainLog,
                 "usage: simctl io <device> screenshot [--type=jpeg|png] <file>\n"
                 "       simctl list [devices] [-j|--json]\n"
                 "       simctl openurl <device> <url>\n"
                 "       simctl ui <device> appearance [light|dark]\n"
                 "       simctl pbcopy <device>    (the text on standard input)\n"
                 "       simctl pbpaste <device>");
  return 1;
}

int failWith(const std::string& message) {
  base::writeLog(kSimctlLog, message);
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

void holdWhileAsked(const Device& d) {
  const std::string hold = d.file("hold-screenshot");
  for (int i = 0; i < 600 && base::exists(hold); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int screenshot(const std::string& udid, const Args& rest) {
  const long long started = wallMicros();
  std::string type, path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a.rfind("--type=", 0) == 0)
      type = a.substr(7);
    else if (a == "--type" && i + 1 < rest.size())
      type = rest[++i];
    else if (a.rfind("--", 0) == 0 || !path.empty())
      return usage();
    else
      path = a;
  }
  if (path.empty()) return usage();
  const bool png = type == "png";
  if (!type.empty() && type != "jpeg" && type != "jpg" && !png)
    return failWith("devsim writes JPEG or PNG screenshots only (--type=" + type + ")");
  auto dev = resolveDevice(udid);
  if (!dev) {
    base::writeLog(kPlainLog,
                   udid == "booted" ? "No devices are booted." : "Invalid device: " + udid);
    return 1;
  }
  // Each shot's start, so that tests can see when and how often the screenshot workers shoot;
  // only while the log exists (a test creates it empty), so that a long demo does not fill it.
  const std::string shotLog = dev->file("shots.jsonl");
  if (base::exists(shotLog)) {
    nlohmann::json shot = {{"start_us", started}, {"type", png ? "png" : "jpeg"}, {"path", path}};
    if (auto r = appendLine(shotLog, shot.dump()); !r) return failWith(r.error().message);
  }
  if (png) holdWhileAsked(*dev);
  auto scene = loadScene(*dev, std::time(nullptr));
  if (!scene) return failWith(scene.error().message);
  Canvas screen = renderScreen(*scene);
  auto image = png ? encodePng(screen) : JpegEncoder().encode(screen, kScreenshotQuality);
  if (!image) return failWith(image.error().message);
  if (auto r = writeFileAtomic(path, *image); !r) return failWith(r.error().message);
  base::writeLog(kPlainLog, "Wrote screenshot to: " + path);
  return 0;
}

int list(const Args& rest) {
  bool json = false;
  for (const auto& a : rest) {
    if (a == "-j" || a == "--json")
      json = true;
    else if (a != "devices")
      return usage();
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

// The device a command names, with the command recorded in its log (and the text it read).
std::optional<Device> recorded(const Args& args, const std::string* input = nullptr) {
  auto dev = resolveDevice(args[1]);
  if (!dev) {
    base::writeLog(kPlainLog, "Invalid device: " + args[1]);
    return std::nullopt;
  }
  nlohmann::json line = {{"argv", args}};
  if (input) line["stdin"] = *input;
  if (auto r = appendLine(dev->simctlLogPath(), line.dump()); !r) {
    failWith(r.error().message);
    return std::nullopt;
  }
  return dev;
}

int edit(const Device& d, const std::function<void(State&)>& change) {
  auto s = updateState(d, change);
  return s ? 0 : failWith(s.error().message);
}

int openurl(const Args& args) {
  if (args.size() != 3) return usage();
  auto dev = recorded(args);
  if (!dev) return 1;
  const std::string& url = args[2];
  // simctl leaves the check to the system, which opens only a URL with a scheme.
  if (url.find(':') == std::string::npos)
    return failWith("An error was encountered processing the command (code=1): invalid URL " + url);
  return edit(*dev, [&](State& s) { s.lastUrl = url; });
}

int appearance(const Args& args) {
  if (args.size() < 3 || args.size() > 4 || args[2] != "appearance") return usage();
  auto dev = recorded(args);
  if (!dev) return 1;
  if (args.size() == 3) {
    auto s = loadState(*dev);
    if (!s) return failWith(s.error().message);
    std::printf("%s\n", s->appearance.c_str());
    return 0;
  }
  const std::string& mode = args[3];
  if (mode != "light" && mode != "dark") return failWith("unknown appearance: " + mode);
  return edit(*dev, [&](State& s) { s.appearance = mode; });
}

int pbcopy(const Args& args) {
  if (args.size() != 2) return usage();
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto dev = recorded(args, &text);
  if (!dev) return 1;
  return edit(*dev, [&](State& s) { s.pasteboard = text; });
}

int pbpaste(const Args& args) {
  if (args.size() != 2) return usage();
  auto dev = recorded(args);
  if (!dev) return 1;
  auto s = loadState(*dev);
  if (!s) return failWith(s.error().message);
  std::fwrite(s->pasteboard.data(), 1, s->pasteboard.size(), stdout);
  return 0;
}

}  // namespace

int simctlMain(const Args& args) {
  if (args.size() >= 3 && args[0] == "io" && args[2] == "screenshot")
    return screenshot(args[1], Args(args.begin() + 3, args.end()));
  if (!args.empty() && args[0] == "list") return list(Args(args.begin() + 1, args.end()));
  if (args.size() >= 2) {
    if (args[0] == "openurl") return openurl(args);
    if (args[0] == "ui") return appearance(args);
    if (args[0] == "pbcopy") return pbcopy(args);
    if (args[0] == "pbpaste") return pbpaste(args);
  }
  return usage();
}

}  // namespace devsim
