// Channel<T>: the unbounded first-in, first-out hand-over between threads that the recognition
// engines use (audio into the analyzer, results out of it). `push` never blocks and never drops;
// `pop` blocks until an item or the close; `close` ends the stream after the items already in it.
// Any thread may call any member.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

template <class T>
class Channel {
 public:
  // Queues `item`; after `close` the item is discarded (nobody will read it). Never blocks beyond
  // the short lock.
  void push(T item) {
    {
      std::lock_guard lock(mu_);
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
  }

  // The next item, or nothing once the channel is closed and empty. Blocks.
  std::optional<T> pop() {
    std::unique_lock lock(mu_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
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
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};
