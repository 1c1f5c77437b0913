// Channel<T>: the first-in, first-out hand-over between threads that the recognition engines use
// (audio into the analyzer, results out of it). Unbounded unless given a limit: then `push` waits
// while the limit is reached, which paces a file's reader to the consumer (the microphone's
// capture thread pushes into unlimited channels only, and never waits). `push` never drops;
// `pop` blocks until an item or the close; `close` ends the stream after the items already in it.
// Any thread may call any member.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace murmelo {

template <class T>
class Channel {
 public:
  // From now on `push` waits while `limit` items are queued (0: no limit).
  void setLimit(std::size_t limit) {
    {
      std::lock_guard lock(mu_);
      limit_ = limit;
    }
    room_.notify_all();
  }

  // Queues `item`; after `close` the item is discarded (nobody will read it). Waits only while a
  // limit is set and reached, until a reader takes an item or the channel is closed.
  void push(T item) {
    {
      std::unique_lock lock(mu_);
      // Once full, the pusher waits until half has been taken, not woken for every item.
      if (limit_ > 0 && items_.size() >= limit_)
        room_.wait(lock, [&] { return closed_ || limit_ == 0 || items_.size() <= limit_ / 2; });
      if (closed_) return;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  // No more items come; readers get the queued ones, then the end.
  void close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

  // The next item, or nothing once the channel is closed and empty. Blocks.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    const bool roomMade = limit_ > 0 && items_.size() == limit_ / 2;
    lock.unlock();
    if (roomMade) room_.notify_all();
    return item;
  }

  // Drops what is queued and closes: for a reader that gives up.
  void clear() {
    {
      std::lock_guard lock(mu_);
      items_.clear();
      closed_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<T> items_;
  std::size_t limit_ = 0;
  bool closed_ = false;
};

}  // namespace murmelo
