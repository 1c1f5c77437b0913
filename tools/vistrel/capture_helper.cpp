#include "capture_helper.h"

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

#include "encode.h"
#include "log.h"
#include "presets.h"
#include "proc.h"

namespace {

constexpr std::size_t kReadBuffer = 1 << 20;
// The ceiling bounds what a damaged length field can make us allocate.
constexpr std::uint32_t kMaxRecord = 32u << 20;
constexpr auto kFirstFrameWait = std::chrono::seconds(6);

// Reads records (4-byte big-endian length, then that many bytes) from the helper's pipe through
// one buffer, with exact-count reads. Used by the reader thread alone.
class RecordReader {
 public:
  explicit RecordReader(proc::Fd fd) : fd_(std::move(fd)), buf_(new char[kReadBuffer]) {}

  // The next record's bytes; none at the end of the stream, on a read error, inside a short
  // record, or at a length of 0 or above the ceiling.
  std::optional<std::string> next() {
    unsigned char head[4];
    if (!readExact(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    std::uint32_t n = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                      std::uint32_t{head[2]} << 8 | std::uint32_t{head[3]};
    if (n == 0 || n > kMaxRecord) return std::nullopt;
    bool ok = false;
    std::string bytes;
    // One allocation at the announced size, filled in place without zeroing it first.
    bytes.resize_and_overwrite(n, [&](char* p, std::size_t size) {
      ok = readExact(p, size);
      return ok ? size : 0;
    });
    if (!ok) return std::nullopt;
    return bytes;
  }

 private:
  ssize_t readSome(char* dst, std::size_t n) {
    ssize_t r;
    while ((r = ::read(fd_.get(), dst, n)) < 0 && errno == EINTR) {
    }
    return r;
  }

  bool readExact(char* dst, std::size_t n) {
    while (n > 0) {
      if (pos_ == end_) {
        // A remainder as large as the buffer goes straight to its place: buffering it would
        // only add a copy.
        char* into = n >= kReadBuffer ? dst : buf_.get();
        ssize_t r = readSome(into, n >= kReadBuffer ? n : kReadBuffer);
        if (r <= 0) return false;
        if (into == dst) {
          dst += r;
          n -= static_cast<std::size_t>(r);
          continue;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(r);
      }
      std::size_t take = std::min(n, end_ - pos_);
      std::memcpy(dst, buf_.get() + pos_, take);
      pos_ += take;
      dst += take;
      n -= take;
    }
    return true;
  }

  proc::Fd fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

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

// The reader thread: publishes every record until the stream ends or goes bad, then simply
// ends; closing the pipe is all the helper learns of it.
void readFrames(Hub& hub, proc::Fd out, std::shared_ptr<Choice> choice) {
  RecordReader reader(std::move(out));
  bool first = true;
  while (auto bytes = reader.next()) {
    Frame frame = std::make_shared<const std::string>(std::move(*bytes));
    hub.pushFrame(encodeFrame(frame, getCfg()));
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
  std::thread(readFrames, std::ref(hub), std::move(child->out), choice).detach();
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
