// GET /screenshot.png: a full-resolution PNG of the device's screen as it is now, taken with
// `simctl io <udid> screenshot --type=png <file>` into the run's private folder and sent as a
// download named after the device and the time. One shot at a time: a request that comes while
// a shot is being taken waits for that shot and answers its image. At most kMaxShotWaiters
// requests wait at once; one more gets 503 with Retry-After. It only reads, so every viewer may
// ask, as for /frame.
//
// Waiting holds no thread that other requests need: the route is asynchronous (it waits as a
// coroutine on its connection's I/O thread), and the shot runs on a thread of its own, which
// also learns the device's name and screen size for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "vistrel/http/http.h"

namespace vistrel {

struct AsyncRoute;

using Shot = base::Result<std::shared_ptr<const std::string>>;

// How many requests may wait for the shot at once.
inline constexpr std::size_t kMaxShotWaiters = 8;

// Takes shots one at a time and shares each with every caller that asked while it was taken.
// Thread-safe; never blocks. Made with std::make_shared: a shot's thread holds it until it ends.
class SharedShot : public std::enable_shared_from_this<SharedShot> {
 public:
  using Done = std::function<void(const Shot&)>;
  SharedShot(std::function<Shot()> take, std::size_t maxWaiting)
      : take_(std::move(take)), maxWaiting_(maxWaiting) {}

  // Hands `done` the result of the shot being taken now, or of a new one that it starts on a
  // thread of its own when none is; false, and `done` is never called, when maxWaiting callers
  // wait already. `done` runs on the shot's thread and must not block.
  bool request(Done done);

 private:
  void run();

  std::function<Shot()> take_;
  const std::size_t maxWaiting_;
  std::mutex mu_;
  bool running_ = false;
  std::vector<Done> waiting_;
};

// The Content-Disposition value for a shot of the named device at that local time:
// attachment; filename="<name> <YYYY-MM-DD HH.MM.SS>.png". The quoted name keeps printable ASCII
// only (a quote, a backslash, a slash or any other byte becomes "_" per character); a name with
// other characters adds filename*=UTF-8''<the name percent-encoded> for the browsers that read it.
// Control characters are left out of both. An empty name reads "Simulator".
std::string screenshotDisposition(std::string_view deviceName, const std::tm& local);

// 200 with the PNG, its disposition and no caching; 503 with the failure's message.
Reply screenshotReply(const Shot& shot, const std::string& disposition);

// What a shot's file must be to be served: a PNG whose header is whole (png_header.h) and, when
// the device's size in pixels is known, of that size in either orientation. The failure names
// what is wrong.
Shot checkedPng(std::string bytes, std::optional<std::pair<int, int>> devicePixels);

// The route for the -udid device; the device's name and screen size are learnt at the first shot.
std::shared_ptr<const AsyncRoute> screenshotRoute();

}  // namespace vistrel
