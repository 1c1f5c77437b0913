// The main thread and thread names on Linux: the main thread serves the main event queue itself.
#include <pthread.h>

#include "event_queue.h"

namespace base {

void serveMainThread(EventQueue& queue) { queue.run(); }

void setThreadName(const std::string& name) {
  // The kernel keeps 15 bytes and refuses a longer name.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace base
