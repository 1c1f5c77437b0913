#include "vistrel/hub/hub.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vistrel {

void ChangeEvent::fire() {
  std::map<uint64_t, std::function<void()>> subs;
  {
    std::lock_guard lock(m_);
    if (fired_) return;
    fired_ = true;
    subs.swap(subs_);
  }
  for (auto& [token, fn] : subs) fn();
}

bool ChangeEvent::fired() const {
  std::lock_guard lock(m_);
  return fired_;
}

uint64_t ChangeEvent::subscribe(std::function<void()> fn) {
  std::unique_lock lock(m_);
  const uint64_t token = next_++;
  if (!fired_) {
    subs_.emplace(token, std::move(fn));
    return token;
  }
  lock.unlock();
  fn();
  return token;
}

void ChangeEvent::unsubscribe(uint64_t token) {
  std::lock_guard lock(m_);
  subs_.erase(token);
}

bool FrameQueue::offer(const Frame& f) {
  if (!put(f)) return false;
  notify();
  return true;
}

bool FrameQueue::put(const Frame& f) {
  std::lock_guard lock(m_);
  return std::exchange(slot_, f) == nullptr;
}

void FrameQueue::notify() {
  if (ready_) ready_();
}

Frame FrameQueue::take() {
  std::lock_guard lock(m_);
  return std::exchange(slot_, nullptr);
}

void FrameQueue::onReady(std::function<void()> fn) { ready_ = std::move(fn); }

std::string etagOf(uint64_t ver) { return "\"" + std::to_string(ver) + "\""; }

Hub::Hub() : changed_(std::make_shared<ChangeEvent>()) {}

Hub::~Hub() {
  {
    std::lock_guard lock(hidMu);
    hidStopping = true;
  }
  hidWake.notify_all();
  if (hidWatcher.joinable()) hidWatcher.join();
}

void Hub::pushFrame(Frame jpeg) { pushFrameAt(MonoClock::now(), std::move(jpeg)); }

void Hub::pushFrameAt(MonoClock::time_point captured, Frame jpeg) {
  if (!jpeg || jpeg->empty()) return;
  std::shared_ptr<ChangeEvent> fired;
  std::vector<std::shared_ptr<FrameQueue>> queued;
  {
    std::lock_guard lock(mu);
    if (captured <= lastCap_) return;
    if (frame_ && *frame_ == *jpeg) return;
    lastCap_ = captured;
    frame_ = std::move(jpeg);
    ++ver_;
    // Waiters hold the old event; later waiters find the new version, or the fresh event.
    fired = std::exchange(changed_, std::make_shared<ChangeEvent>());
    queued.reserve(clients_.size());
    for (const auto& q : clients_)
      if (q->put(frame_)) queued.push_back(q);
  }
  fired->fire();
  for (const auto& q : queued) q->notify();
}

FrameState Hub::current() const {
  std::lock_guard lock(mu);
  return FrameState{frame_, ver_, changed_};
}

void Hub::addClient(const std::shared_ptr<FrameQueue>& q) {
  bool queued = false;
  {
    std::lock_guard lock(mu);
    clients_.insert(q);
    queued = frame_ && q->put(frame_);
  }
  if (queued) q->notify();
}

void Hub::removeClient(const std::shared_ptr<FrameQueue>& q) {
  std::lock_guard lock(mu);
  clients_.erase(q);
}

void Hub::postNudge() {
  {
    std::lock_guard lock(nudgeMu_);
    if (nudgePending_) return;
    nudgePending_ = true;
  }
  nudgeCv_.notify_one();
}

void Hub::postNudgeAfter(MonoClock::duration d) {
  {
    std::lock_guard lock(nudgeMu_);
    nudgeAt_ = MonoClock::now() + d;
  }
  // Every waiter wakes to fold the new time into its wait; only one will take the nudge.
  nudgeCv_.notify_all();
}

bool Hub::waitNudge(MonoClock::duration d) {
  const auto end = MonoClock::now() + d;
  std::unique_lock lock(nudgeMu_);
  for (;;) {
    if (nudgePending_) {
      nudgePending_ = false;
      return true;
    }
    const auto now = MonoClock::now();
    if (nudgeAt_ && *nudgeAt_ <= now) {
      nudgeAt_.reset();
      return true;
    }
    if (now >= end) return false;
    nudgeCv_.wait_until(lock, nudgeAt_ ? std::min(end, *nudgeAt_) : end);
  }
}

}  // namespace vistrel
