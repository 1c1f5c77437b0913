// The main thread on Linux: the main thread serves the main event queue itself.
#include "base/event_queue.h"

namespace base {

void serveMainThread(EventQueue& queue) { queue.run(); }

}  // namespace base
