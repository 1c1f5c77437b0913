// macOS: pthread_setname_np names only the calling thread, and keeps up to 63 bytes
// (MAXTHREADNAMESIZE with its terminator).
#include <pthread.h>

#include <string>

#include "base/thread_name.h"

namespace base {

void setThreadName(std::string_view name) {
  const std::string cut(name.substr(0, 63));
  ::pthread_setname_np(cut.c_str());
}

}  // namespace base
