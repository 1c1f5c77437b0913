#include "speech/usage.h"

#include <unistd.h>
#include <cstdlib>

#include "base/io.h"
#include "speech/exit_status.h"

namespace murmelo {

void usageExit() {
  (void)base::writeAll(STDERR_FILENO, usageLine, "write standard error");
  std::_Exit(exitUsage);
}

}  // namespace murmelo
