/*
 * Runs posted work and timer callbacks one at a time on the thread inside `run`, by handing
 * everything to a single io_context. A repeating timer arms its next wait after each tick, and
 * that wait holds only a weak reference, so the caller's handle decides how long the timer lives.
 * A one-shot timer is kept alive by its own wait instead.
 */
#include "speech/main_queue.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace murmelo {

namespace asio = boost::asio;

struct MainQueue::Impl {
  asio::io_context io{1};
  // Keeps `run` from returning while nothing is queued; declared after `io` so that it is released
  // before the context goes.
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
};

namespace {

class RepeatingTimer : public MainQueue::Timer, public std::enable_shared_from_this<RepeatingTimer> {
 public:
  RepeatingTimer(asio::io_context& io, MainQueue::Duration period, MainQueue::Work tick)
      : timer_(io), period_(period), tick_(std::move(tick)) {}

  // Separate from the constructor because weak_from_this is empty until a shared_ptr owns the
  // object.
  void start(MainQueue::Duration first) {
    timer_.expires_after(first);
    wait();
  }

  void stop() override {
    // Cancelling can't recall a wait that has already completed and sits in the queue; the flag
    // stops that one.
    stopped_ = true;
    timer_.cancel();
  }

 private:
  void wait() {
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || self->stopped_) return;
      // Ticks keep to the period's grid rather than drifting by the time each tick takes.
      self->timer_.expires_at(self->timer_.expiry() + self->period_);
      // `self` keeps the timer alive even if the tick drops the last handle.
      self->tick_();
      if (!self->stopped_) self->wait();
    });
  }

  asio::steady_timer timer_;
  MainQueue::Duration period_;
  MainQueue::Work tick_;
  bool stopped_ = false;
};

}  // namespace

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}
MainQueue::~MainQueue() = default;

void MainQueue::post(Work work) { asio::post(impl_->io, std::move(work)); }

std::shared_ptr<MainQueue::Timer> MainQueue::every(Duration period, Duration first, Work tick) {
  auto t = std::make_shared<RepeatingTimer>(impl_->io, period, std::move(tick));
  t->start(first);
  return t;
}

void MainQueue::after(Duration delay, Work work) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
  timer->async_wait([timer, work = std::move(work)](const boost::system::error_code& ec) {
    if (!ec) work();
  });
}

void MainQueue::run() {
  // A stopped context would return from `run` at once until restarted.
  impl_->io.restart();
  impl_->io.run();
}

void MainQueue::quit() { impl_->io.stop(); }

MainQueue& mainQueue() {
  static MainQueue queue;
  return queue;
}

}  // namespace murmelo
