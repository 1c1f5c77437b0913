// GET /screenshot.png: a full-resolution PNG of the device's screen as it is now, taken with
// `simctl io <udid> screenshot --type=png <file>` into the run's private folder and sent as a
// download named after the device and the time. One shot at a time: a request that comes while
// a shot is being taken waits for that shot and answers its image. It only reads, so every
// viewer may ask, as for /frame. The handler blocks while simctl runs (at most its deadline), so
// it is registered as a blocking route.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "vistrel/http/http.h"

namespace vistrel {

using Shot = base::Result<std::shared_ptr<const std::string>>;

// Takes shots one at a time and shares each with every caller that asked while it was taken.
// Thread-safe; get() blocks.
class SharedShot {
 public:
  explicit SharedShot(std::function<Shot()> take) : take_(std::move(take)) {}

  // The result of the shot being taken now, or of a new one when none is; blocks until it ends.
  Shot get();

 private:
  std::function<Shot()> take_;
  std::mutex mu_;
  std::condition_variable done_;
  bool running_ = false;
  std::uint64_t finished_ = 0;  // shots ended so far
  Shot last_ = nullptr;         // the newest one's result
};

// The Content-Disposition value for a shot of the named device at that local time:
// attachment; filename="<name> <YYYY-MM-DD HH.MM.SS>.png". The quoted name keeps printable ASCII
// only (a quote, a backslash, a slash or any other byte becomes "_" per character); a name with
// other characters adds filename*=UTF-8''<the name percent-encoded> for the browsers that read it.
// Control characters are left out of both. An empty name reads "Simulator".
std::string screenshotDisposition(std::string_view deviceName, const std::tm& local);

// 200 with the PNG, its disposition and no caching; 503 with the failure's message.
Reply screenshotReply(const Shot& shot, const std::string& disposition);

// The route's handler for the -udid device; the device's name is learnt at the first request.
std::function<Reply(const HttpRequest&)> screenshotHandler();

}  // namespace vistrel
