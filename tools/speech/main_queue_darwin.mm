// The main event queue on macOS is the main dispatch queue, served by the main thread's run loop:
// the platform's own callbacks (the synthesizer's delegate, permission answers) arrive there too,
// so nothing may take the main thread's place.
#include "speech/main_queue.h"

#import <CoreFoundation/CoreFoundation.h>
#import <dispatch/dispatch.h>

#include <chrono>

namespace murmelo {

struct MainQueue::Impl {};

namespace {

class DispatchTimer : public MainQueue::Timer {
 public:
  DispatchTimer(MainQueue::Duration period, MainQueue::Duration first, MainQueue::Work tick)
      : tick_(std::move(tick)) {
    using std::chrono::nanoseconds;
    source_ = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
    auto ns = [](MainQueue::Duration d) { return std::chrono::duration_cast<nanoseconds>(d).count(); };
    dispatch_source_set_timer(source_, dispatch_time(DISPATCH_TIME_NOW, ns(first)),
                              static_cast<uint64_t>(ns(period)), 0);
    MainQueue::Work* t = &tick_;
    dispatch_source_set_event_handler(source_, ^{ (*t)(); });
    dispatch_resume(source_);
  }
  ~DispatchTimer() override { stop(); }
  void stop() override {
    if (source_ != nullptr) dispatch_source_cancel(source_);
    source_ = nullptr;
  }

 private:
  dispatch_source_t source_ = nullptr;
  MainQueue::Work tick_;
};

}  // namespace

MainQueue::MainQueue() : impl_(std::make_unique<Impl>()) {}
MainQueue::~MainQueue() = default;

void MainQueue::post(Work work) {
  auto* w = new Work(std::move(work));
  dispatch_async_f(dispatch_get_main_queue(), w, [](void* p) {
    std::unique_ptr<Work> owned(static_cast<Work*>(p));
    (*owned)();
  });
}

std::shared_ptr<MainQueue::Timer> MainQueue::every(Duration period, Duration first, Work tick) {
  return std::make_shared<DispatchTimer>(period, first, std::move(tick));
}

void MainQueue::after(Duration delay, Work work) {
  auto* w = new Work(std::move(work));
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count();
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, ns), dispatch_get_main_queue(), w, [](void* p) {
    std::unique_ptr<Work> owned(static_cast<Work*>(p));
    (*owned)();
  });
}

void MainQueue::run() { CFRunLoopRun(); }

void MainQueue::quit() { CFRunLoopStop(CFRunLoopGetMain()); }

MainQueue& mainQueue() {
  static MainQueue queue;
  return queue;
}

}  // namespace murmelo
