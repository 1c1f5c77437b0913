#include "log.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "io.h"
#include "utf8.h"

namespace lenstrap {

void log(std::string_view message) {
  std::string line = base::displayText(message);
  line.push_back('\n');
  // A diagnostic that cannot be written has nowhere else to go.
  (void)base::writeAll(STDERR_FILENO, line, "standard error");
}

void exitWith(int status, std::string_view message) {
  if (!message.empty()) log(message);
  std::_Exit(status);
}

}  // namespace lenstrap
