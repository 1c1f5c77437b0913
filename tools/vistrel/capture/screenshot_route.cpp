#include "vistrel/capture/screenshot_route.h"

#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "vistrel/capture/capture_simctl.h"
#include "vistrel/capture/png_header.h"
#include "vistrel/http/http_async.h"
#include "vistrel/input/idb.h"
#include "vistrel/run/log.h"
#include "vistrel/run/run_dir.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

// A screenshot takes a fraction of a second; one that hangs must not hold its viewers for ever.
constexpr auto kShotDeadline = std::chrono::seconds(15);
constexpr auto kNameDeadline = std::chrono::seconds(5);

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;
using Timer = net::steady_timer;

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

// The device's facts the shots need, each learnt once it is known (an empty or failed answer is
// asked again at the next shot). A device list or description that does not come within its
// deadline leaves the download named "Simulator", and the size unchecked. Learnt on the shot's
// thread; read by the requests.
class DeviceFacts {
 public:
  void learn(const std::string& udid) {
    std::lock_guard lock(mu_);
    if (name_.empty()) name_ = deviceNameFor(udid, proc::Clock::now() + kNameDeadline);
    if (!pixels_) pixels_ = devicePixels(udid, proc::Clock::now() + kNameDeadline);
  }
  std::string name() {
    std::lock_guard lock(mu_);
    return name_;
  }
  std::optional<std::pair<int, int>> pixels() {
    std::lock_guard lock(mu_);
    return pixels_;
  }

 private:
  std::mutex mu_;
  std::string name_;
  std::optional<std::pair<int, int>> pixels_;
};

// The file is removed before the shot, so that a simctl that exits 0 without writing cannot
// serve the last shot's image, and after it is read, so that no full-size picture of the screen
// stays in the run folder.
Shot takePng(const std::string& udid, std::optional<std::pair<int, int>> pixels) {
  auto dir = runDir();
  if (!dir) return std::unexpected(dir.error());
  const std::string path = *dir + "/screenshot.png";
  ::unlink(path.c_str());
  proc::Command command = simctlCmd({"io", udid, "screenshot", "--type=png", path});
  command.out = proc::Stream::Pipe;
  command.err = proc::Stream::Merge;
  auto outcome = proc::run(command, proc::Clock::now() + kShotDeadline);
  if (!outcome) return base::fail("screenshot: " + outcome.error().message);
  if (!outcome->ok()) {
    ::unlink(path.c_str());
    std::string why = outcome->timedOut ? "killed at the deadline" : outcome->exit.describe();
    logf("screenshot failed: {} ({})", why, clipped(outcome->out));
    return base::fail("screenshot failed: " + why);
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  bool unreadable = false;
  if (in.is_open()) {  // a missing file is no image, below
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unreadable = !in.eof() && in.fail();
    in.close();
  }
  ::unlink(path.c_str());
  if (unreadable) return base::fail("screenshot: cannot read " + path);
  Shot shot = checkedPng(std::move(bytes), pixels);
  if (!shot) logf("{}", shot.error().message);
  return shot;
}

std::tm localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}

}  // namespace

bool SharedShot::request(Done done) {
  std::lock_guard lock(mu_);
  if (waiting_.size() >= maxWaiting_) return false;
  waiting_.push_back(std::move(done));
  if (!running_) {
    running_ = true;
    std::thread([self = shared_from_this()] { self->run(); }).detach();
  }
  return true;
}

void SharedShot::run() {
  Shot shot = take_();
  std::vector<Done> done;
  {
    std::lock_guard lock(mu_);
    done.swap(waiting_);
    running_ = false;
  }
  for (const Done& d : done) d(shot);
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

Shot checkedPng(std::string bytes, std::optional<std::pair<int, int>> devicePixels) {
  if (bytes.empty()) return base::fail("screenshot: simctl wrote no image");
  auto size = pngSize(bytes);
  if (!size) return base::fail("screenshot: simctl wrote no PNG image");
  if (devicePixels) {
    const auto [w, h] = *devicePixels;
    const auto [pw, ph] = *size;
    if (!((pw == unsigned(w) && ph == unsigned(h)) || (pw == unsigned(h) && ph == unsigned(w))))
      return base::fail(fmt::format(
          "screenshot: simctl wrote an image of {}x{}, not the device's {}x{}", pw, ph, w, h));
  }
  return std::make_shared<const std::string>(std::move(bytes));
}

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);

// Waits until the timer's expiry is moved into the past (or it is cancelled).
net::awaitable<void> woken(std::shared_ptr<Timer> timer) { co_await timer->async_wait(asTuple); }

Reply busy() {
  Reply r = textError(
      503,
      fmt::format("screenshot busy: {} requests wait for the screenshot already", kMaxShotWaiters));
  r.headers.emplace_back("Retry-After", "1");
  return r;
}

}  // namespace

std::shared_ptr<const AsyncRoute> screenshotRoute() {
  const std::string udid = settings().udid;
  auto facts = std::make_shared<DeviceFacts>();
  auto shots = std::make_shared<SharedShot>(
      [udid, facts] {
        facts->learn(udid);
        return takePng(udid, facts->pixels());
      },
      kMaxShotWaiters);
  AsyncHandler serve = [shots, facts](HttpConnection& conn,
                                      const HttpRequest&) -> net::awaitable<std::optional<Reply>> {
    auto timer =
        std::make_shared<Timer>(co_await net::this_coro::executor, Timer::time_point::max());
    // Written on the connection's thread only: the shot's thread posts it there.
    auto taken = std::make_shared<std::optional<Shot>>();
    const bool waiting = shots->request([timer, taken](const Shot& shot) {
      net::post(timer->get_executor(), [timer, taken, shot] {
        *taken = shot;
        timer->expires_at(Timer::time_point::min());
      });
    });
    if (!waiting) co_return busy();
    auto woke = co_await (woken(timer) || conn.peerGone());
    if (woke.index() == 1 || !*taken) co_return std::nullopt;
    co_return screenshotReply(**taken, screenshotDisposition(facts->name(), localNow()));
  };
  return std::make_shared<const AsyncRoute>(AsyncRoute{std::move(serve)});
}

}  // namespace vistrel
