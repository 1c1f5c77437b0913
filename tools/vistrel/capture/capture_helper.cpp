#include "vistrel/capture/capture_helper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "base/frame_record.h"
#include "proc/proc.h"
#include "vistrel/frames/encode.h"
#include "vistrel/frames/presets.h"
#include "vistrel/run/log.h"

namespace vistrel {

namespace {

constexpr auto kFirstFrameWait = std::chrono::seconds(6);

// The two one-shot signals the start-up choice waits on; shared by the caller and both threads.
class Choice {
 public:
  void postFirstFrame() { post(firstFrame_); }
  void postExit() { post(exited_); }

  // True when the first frame came; false when the child ended first or the time ran out.
  // `timedOut` tells the last case apart.
  bool await(std::chrono::steady_clock::duration d, bool& timedOut) {
    std::unique_lock lock(m_);
    timedOut = !cv_.wait_for(lock, d, [this] { return firstFrame_ || exited_; });
    return firstFrame_;
  }

 private:
  void post(bool& flag) {
    {
      std::lock_guard lock(m_);
      flag = true;
    }
    cv_.notify_all();
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool firstFrame_ = false;
  bool exited_ = false;
};

// The newest record read and not yet taken, with the time its last byte came. A record the
// encoder has not taken by the time the next one arrives is replaced: the helper writes at its
// own rate, and a frame encoded late is only shown late, so the encoder always starts on the
// newest (a queue in the pipe would add a frame interval of delay for every frame it held).
class NewestRecord {
 public:
  struct Taken {
    Frame frame;
    MonoClock::time_point read;
  };

  void put(Frame f) {
    {
      std::lock_guard lock(m_);
      slot_ = Taken{std::move(f), MonoClock::now()};
    }
    cv_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(m_);
      closed_ = true;
    }
    cv_.notify_one();
  }

  // The next record; none once closed and every record taken.
  std::optional<Taken> take() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [this] { return slot_ || closed_; });
    return std::exchange(slot_, std::nullopt);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<Taken> slot_;
  bool closed_ = false;
};

// The reader thread: hands every record on until the stream ends or goes bad, then simply
// ends; closing the pipe is all the helper learns of it.
void readFrames(proc::Fd out, std::shared_ptr<NewestRecord> newest) {
  base::RecordReader reader(out.get());
  while (auto bytes = reader.next())
    newest->put(std::make_shared<const std::string>(std::move(*bytes)));
  newest->close();
}

// The encoder thread: encodes and publishes the newest record, each stamped with the time it
// was read, until the reader has ended.
void publishFrames(Hub& hub, std::shared_ptr<NewestRecord> newest, std::shared_ptr<Choice> choice) {
  bool first = true;
  while (auto rec = newest->take()) {
    hub.pushFrameAt(rec->read, encodeFrame(rec->frame, getCfg()));
    if (first) choice->postFirstFrame();
    first = false;
  }
}

proc::Command helperSpec(const std::string& helperPath, const std::string& deviceName, int fps) {
  proc::Command command;
  command.program = helperPath;
  command.args = {"--device", deviceName, "--fps", std::to_string(fps), "--quality", "85"};
  command.in = proc::Stream::Null;
  command.out = proc::Stream::Pipe;
  command.err = proc::Stream::Inherit;
  return command;
}

// The helper, while one runs, so that a stopping server can end it.
struct Started {
  std::mutex mu;
  std::weak_ptr<proc::Child> child;
};

Started& started() {
  static Started s;
  return s;
}

}  // namespace

void stopCaptureHelper() {
  Started& s = started();
  std::lock_guard lock(s.mu);
  // Safe while the waiter blocks in wait(): a child already reaped is not signalled.
  if (auto child = s.child.lock()) child->kill();
}

bool captureSCK(Hub& hub, const std::string& helperPath, const std::string& deviceName, int fps) {
  auto spawned = proc::spawn(helperSpec(helperPath, deviceName, fps));
  if (!spawned) {
    if (!spawned.error().pipe) logf("sck: spawn failed: {}", spawned.error().message);
    return false;
  }
  auto child = std::make_shared<proc::Child>(std::move(*spawned));
  {
    std::lock_guard lock(started().mu);
    started().child = child;
  }
  auto choice = std::make_shared<Choice>();
  auto newest = std::make_shared<NewestRecord>();
  std::thread(readFrames, std::move(child->out), newest).detach();
  std::thread(publishFrames, std::ref(hub), newest, choice).detach();
  std::thread([child, choice] {
    child->wait();
    choice->postExit();
  }).detach();

  bool timedOut = false;
  if (choice->await(kFirstFrameWait, timedOut)) return true;
  // Safe while the waiter blocks in wait(): a child already reaped is not signalled.
  if (timedOut) child->kill();
  return false;
}

}  // namespace vistrel
