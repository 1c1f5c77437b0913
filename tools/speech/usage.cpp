#include "speech/usage.h"

#include <cstdlib>
#include <unistd.h>

#include "base/io.h"
#include "speech/exit_status.h"

namespace murmelo {

void usageExit() {
  (void)base::writeAll(STDERR_FILENO, usageLine, "write standard error");
  std::_Exit(exitUsage);
}

}  // namespace murmelo
