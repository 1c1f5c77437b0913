#include "base/program_version.h"

#include <unistd.h>

#include <cstdlib>

#include "base/io.h"
#include "base/version.h"

namespace base {

std::string versionLine(std::string_view program) {
  std::string line(program);
  line += ' ';
  line += kVersion;
  line += '\n';
  return line;
}

void exitWithVersion(std::string_view program) {
  bool written = writeAll(STDOUT_FILENO, versionLine(program), "write standard output").has_value();
  std::_Exit(written ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace base
