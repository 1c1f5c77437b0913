// The start sequence of a capture: ask for the capturable windows, choose one, and set up and
// start its stream; with "--app", ask again every half second (attempts 0 to 20) until a window
// is there. The retries keep to a schedule in time: attempt n starts no earlier than n half
// seconds after attempt 0, at once when a slow query has made it late, and none starts once the
// budget of 10 seconds is spent. `start` returns at once: the answer arrives on a platform
// thread, the retries run on the main event queue, and so does the stream's stop. Once capture
// runs, the stream and its `Capturer` live in the `Starter` for the rest of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/event_queue.h"
#include "capture/capturer.h"
#include "capture/settings.h"
#include "capture/stream.h"

namespace lenstrap {

// The outcome of one query: the chosen window, or the selection message saying why there is none.
struct Choice {
  std::optional<CaptureTarget> target = std::nullopt;
  std::string message = {};  // when there is no target
};

inline constexpr int kLastAttempt = 20;
inline constexpr auto kRetryDelay = std::chrono::milliseconds(500);
inline constexpr auto kRetryBudget = kLastAttempt * kRetryDelay;

class Starter : private StreamDelegate {
 public:
  // Asks the platform for its capturable content and chooses a window among it; calls `done`
  // once, on any thread, with the choice, or with the failed query's error.
  using Query = std::function<void(std::function<void(base::Result<Choice>)> done)>;

  // Reads `appName`, `fps`, `quality` and `scale` of the settings; the schedule of the retries
  // follows `env.now`.
  Starter(Settings settings, Query query, CapturePlatform& platform, base::EventQueue& mainQueue,
          CaptureEnv env);

  // Starts attempt `attempt` (0 first) and returns at once.
  void start(int attempt);

 private:
  void answer(int attempt, base::Result<Choice> choice);
  void setUp(const CaptureTarget& target);
  // The stream's stop, from a platform thread: handed to the main event queue, where the
  // Capturer ends the process.
  void streamStopped(const std::string& reason) override;

  Settings settings_;
  Query query_;
  CapturePlatform& platform_;
  base::EventQueue& mainQueue_;
  CaptureEnv env_;
  std::optional<CaptureEnv::Clock::time_point> firstQuery_;  // when the first attempt started
  std::unique_ptr<Capturer> activeCapturer_;
  std::unique_ptr<CaptureStream> activeStream_;
  std::optional<base::SerialWorker> worker_;
};

struct Window;

// The capture target of a chosen window: its number, title, application name and frame size, and
// its platform handle, so that the stream is made from the very window of the answer.
CaptureTarget targetOf(const Window& w);

class WindowSystem;

// Capture mode: SIGPIPE at its default (a parent may have left it ignored), the query through
// `system` and the selection of the command line's settings, the stream on `platform`, and the
// main thread handed to the main event queue for good. Ends only through the process's exits.
[[noreturn]] void runCapture(const Settings& settings, WindowSystem& system,
                             CapturePlatform& platform);

}  // namespace lenstrap
