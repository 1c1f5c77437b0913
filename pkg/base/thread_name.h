// The calling thread's name as debuggers, `top -H` and crash reports show it, so that a program's
// worker threads can be told apart. Best effort: a name the system refuses leaves the thread as
// it was. Safe from any thread; it names only the caller.
#pragma once

#include <string_view>

namespace base {

// Names the calling thread `name`, cut to what the system keeps (15 bytes on Linux, 63 on macOS).
void setThreadName(std::string_view name);

}  // namespace base
