// The main thread on macOS. The main event queue's tasks run on the main dispatch
// queue, which the main run loop serves: the platform's own callbacks (a synthesizer's delegate,
// permission answers, what a framework schedules on the main queue or the main run loop) arrive
// there too, so nothing may take the main thread's place. Dispatch's documentation
// ("dispatch_get_main_queue") names a run loop on the main thread as one way to serve the main
// queue, and a thread blocked in EventQueue::run would be none. Each post wakes a drain on the
// main queue; a drain runs what is due and sets one timer for the next task.
#include <CoreFoundation/CoreFoundation.h>
#include <dispatch/dispatch.h>

#include <chrono>
#include <optional>

#include "base/event_queue.h"

namespace base {
namespace {

struct MainServer {
  EventQueue& queue;
  // When the one pending timer fires; touched on the main queue only.
  std::optional<EventQueue::Clock::time_point> timerAt;
};

void drain(void* context) {
  auto* server = static_cast<MainServer*>(context);
  std::optional<EventQueue::Clock::time_point> next = server->queue.runDue();
  if (!next && server->queue.stopped()) return CFRunLoopStop(CFRunLoopGetMain());
  if (!next || (server->timerAt && *server->timerAt <= *next)) return;
  server->timerAt = *next;
  auto delay =
      std::chrono::duration_cast<std::chrono::nanoseconds>(*next - EventQueue::Clock::now());
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, delay.count()), dispatch_get_main_queue(),
                   server, [](void* c) {
                     static_cast<MainServer*>(c)->timerAt.reset();
                     drain(c);
                   });
}

}  // namespace

void serveMainThread(EventQueue& queue) {
  static MainServer server{queue, std::nullopt};  // serves for the life of the process
  queue.setWake([] { dispatch_async_f(dispatch_get_main_queue(), &server, drain); });
  dispatch_async_f(dispatch_get_main_queue(), &server, drain);
  CFRunLoopRun();
}

}  // namespace base
