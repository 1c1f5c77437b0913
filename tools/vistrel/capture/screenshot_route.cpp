#include "vistrel/capture/screenshot_route.h"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "vistrel/capture/capture_simctl.h"
#include "vistrel/input/idb.h"
#include "vistrel/run/log.h"
#include "vistrel/run/run_dir.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

// A screenshot takes a fraction of a second; one that hangs must not hold its viewers for ever.
constexpr auto kShotDeadline = std::chrono::seconds(15);
constexpr auto kNameDeadline = std::chrono::seconds(5);

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// RFC 5987's attr-char: what may stand unencoded in filename*.
bool attrChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The name as the quoted filename may hold it: one "_" for each character that it may not.
std::string quotedSafe(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (control(c)) continue;
    if (c >= 0x80) {
      // One mark per UTF-8 character: skip its continuation bytes.
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xc0) == 0x80) ++i;
      out += '_';
    } else if (c == '"' || c == '\\' || c == '/') {
      out += '_';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string percentEncoded(std::string_view name) {
  std::string out;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (control(c)) continue;
    if (attrChar(c) && c != '/')
      out += ch;
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

Shot takePng(const std::string& udid) {
  auto dir = runDir();
  if (!dir) return std::unexpected(dir.error());
  const std::string path = *dir + "/screenshot.png";
  proc::Command command = simctlCmd({"io", udid, "screenshot", "--type=png", path});
  command.out = proc::Stream::Pipe;
  command.err = proc::Stream::Merge;
  auto outcome = proc::run(command, proc::Clock::now() + kShotDeadline);
  if (!outcome) return base::fail("screenshot: " + outcome.error().message);
  if (!outcome->ok()) {
    std::string why = outcome->timedOut ? "killed at the deadline" : outcome->exit.describe();
    logf("screenshot failed: {} ({})", why, clipped(outcome->out));
    return base::fail("screenshot failed: " + why);
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return base::fail("screenshot: cannot read " + path);
  if (bytes.empty()) return base::fail("screenshot: simctl wrote no image");
  return std::make_shared<const std::string>(std::move(bytes));
}

// The device's name, learnt once it is known (an empty answer is asked again next time). A
// device list that does not come within its deadline leaves the download named "Simulator".
class DeviceName {
 public:
  std::string get(const std::string& udid) {
    std::lock_guard lock(mu_);
    if (name_.empty()) name_ = deviceNameFor(udid, proc::Clock::now() + kNameDeadline);
    return name_;
  }

 private:
  std::mutex mu_;
  std::string name_;
};

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

Shot SharedShot::get() {
  std::unique_lock lock(mu_);
  if (running_) {
    const std::uint64_t seen = finished_;
    done_.wait(lock, [&] { return finished_ != seen; });
    return last_;
  }
  running_ = true;
  lock.unlock();
  Shot shot = take_();
  lock.lock();
  last_ = shot;
  ++finished_;
  running_ = false;
  done_.notify_all();
  return shot;
}

std::string screenshotDisposition(std::string_view deviceName, const std::tm& t) {
  const std::string name = deviceName.empty() ? std::string("Simulator") : std::string(deviceName);
  const std::string when = fmt::format("{:04}-{:02}-{:02} {:02}.{:02}.{:02}", t.tm_year + 1900,
                                       t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  std::string out = fmt::format("attachment; filename=\"{} {}.png\"", quotedSafe(name), when);
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii)
    out +=
        fmt::format("; filename*=UTF-8''{}%20{}.png", percentEncoded(name), percentEncoded(when));
  return out;
}

Reply screenshotReply(const Shot& shot, const std::string& disposition) {
  if (!shot) return textError(503, shot.error().message);
  Reply r;
  r.headers = {{"Content-Type", "image/png"},
               {"Content-Disposition", disposition},
               {"Cache-Control", "no-store"}};
  r.body = *shot;
  return r;
}

std::function<Reply(const HttpRequest&)> screenshotHandler() {
  const std::string udid = settings().udid;
  auto shots = std::make_shared<SharedShot>([udid] { return takePng(udid); });
  auto names = std::make_shared<DeviceName>();
  return [shots, names, udid](const HttpRequest&) {
    Shot shot = shots->get();
    return screenshotReply(shot, screenshotDisposition(names->get(udid), localNow()));
  };
}

}  // namespace vistrel
