// Linux: a thread name holds 15 bytes and its terminator; a longer one is refused whole.
#include <pthread.h>

#include <string>

#include "base/thread_name.h"

namespace base {

void setThreadName(std::string_view name) {
  const std::string cut(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace base
