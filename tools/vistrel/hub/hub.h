// The hub: the one shared record of the server. It keeps only the newest frame with its version
// and capture time, drops frames that are not newer or repeat the previous bytes, wakes every
// waiting /frame request and offers each new frame to every /stream client's one-slot queue. It
// also carries the one-slot nudge signal (input -> screenshot workers) and the live-drag and
// touch-down state of the input endpoint.
//
// Thread-safe: capture threads publish, request handlers read. `mu` is held only to compare,
// copy or replace; never while waiting or writing to the network. A publication compares, stores
// and fills the client queues under `mu`, and wakes the waiters (the old change event's and the
// queues' callbacks) right after releasing it, so that woken requests do not queue on `mu`
// behind the rest of the wake-ups. No code holds `mu` together
// with `hidMu` or `dnMu`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "proc/proc.h"
#include "vistrel/frames/frame.h"
#include "vistrel/hub/gesture_state.h"

namespace vistrel {

using MonoClock = std::chrono::steady_clock;

// A one-shot broadcast. fire() runs every subscribed callback once; a callback subscribed after
// the fire runs at once. Callbacks run on the firing thread and must not block.
class ChangeEvent {
 public:
  void fire();
  bool fired() const;
  // Returns a token for unsubscribe(); the callback runs at most once.
  uint64_t subscribe(std::function<void()> fn);
  void unsubscribe(uint64_t token);

 private:
  mutable std::mutex m_;
  bool fired_ = false;
  uint64_t next_ = 1;
  std::map<uint64_t, std::function<void()>> subs_;
};

// A /stream client's queue: holds at most one frame, the newest the client has not yet taken.
// offer() never blocks; a newer frame replaces an undelivered one, so a client that falls behind
// skips frames but never ends on one the screen has since left. The client side takes frames
// with take().
class FrameQueue {
 public:
  // false when the slot was full: the frame replaced the undelivered one and the client, already
  // woken for that one, needs no second wake-up. offer() is put() followed, when the slot was
  // empty, by notify().
  bool offer(const Frame& f);
  bool put(const Frame& f);
  void notify();
  // The queued frame, or null when empty.
  Frame take();
  // Called by notify(), on the offering thread and without the queue's lock, after a frame was
  // queued; it must not block. Set it before the queue is first offered to
  // (before Hub::addClient) and never again.
  void onReady(std::function<void()> fn);

 private:
  std::mutex m_;
  Frame slot_;
  std::function<void()> ready_;
};

struct FrameState {
  Frame frame;  // null before the first frame
  uint64_t ver = 0;
  std::shared_ptr<ChangeEvent> changed;
};

// The ETag of a version: its decimal digits in double quotes.
std::string etagOf(uint64_t ver);

// How long after answering an input the screenshot workers are nudged once more.
inline constexpr MonoClock::duration kInputNudgeAgain = std::chrono::milliseconds(40);

class Hub {
 public:
  Hub();

  // Publishes with the current time as capture time.
  void pushFrame(Frame jpeg);
  // Publishes with the given capture time. An empty frame is ignored; a frame whose capture time
  // is not later than the newest one's, or whose bytes equal it, is dropped.
  void pushFrameAt(MonoClock::time_point captured, Frame jpeg);

  // The newest frame, its version and the current change event, read under `mu`.
  FrameState current() const;

  void addClient(const std::shared_ptr<FrameQueue>& q);  // queues the current frame, if any
  void removeClient(const std::shared_ptr<FrameQueue>& q);

  // The one-slot nudge: post never blocks, and a post while one is pending is dropped.
  void postNudge();
  // Posts one more nudge `d` from now, without blocking: it wakes a waiting worker then, or the
  // first one to wait after that. The device may apply an input a little after the request that
  // carried it was answered (a live drag goes through a script), and a shot woken at once can
  // start before that. A later call moves the one pending delayed nudge to its own time.
  void postNudgeAfter(MonoClock::duration d);
  // Waits until `d` has passed or a nudge is taken; true when a nudge was taken.
  bool waitNudge(MonoClock::duration d);

  // Live-drag helper (guarded by hidMu): the script, its input, the gesture it is playing, and
  // whether the script stopped taking lines (every line is then dropped until the next press,
  // which starts a fresh script). The held-finger watcher that input/hid.h starts waits on
  // hidWake under hidMu; the hub stops and joins it when it goes. heldLift: how long a pressed
  // finger may go without an event before it is lifted; set before the first gesture.
  std::mutex hidMu;
  std::optional<proc::Child> hidCmd;
  proc::Fd hidIn;
  GestureState hidGesture;
  bool hidStuck = false;
  std::condition_variable hidWake;
  bool hidStopping = false;
  std::thread hidWatcher;
  MonoClock::duration heldLift = std::chrono::seconds(10);

  // Touch-down state of the last "down", guarded by dnMu (the "down" lock): the point pressed,
  // device-normalised, whether a "move" has come since, and the gesture it belongs to.
  std::mutex dnMu;
  double downX = 0;
  double downY = 0;
  bool dnMoved = false;
  GestureState dnGesture;

  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

 private:
  mutable std::mutex mu;
  Frame frame_;
  uint64_t ver_ = 0;
  MonoClock::time_point lastCap_ = MonoClock::time_point::min();  // before any capture
  std::set<std::shared_ptr<FrameQueue>> clients_;
  std::shared_ptr<ChangeEvent> changed_;

  std::mutex nudgeMu_;
  std::condition_variable nudgeCv_;
  bool nudgePending_ = false;
  std::optional<MonoClock::time_point> nudgeAt_;  // the delayed nudge, when one is pending
};

}  // namespace vistrel
