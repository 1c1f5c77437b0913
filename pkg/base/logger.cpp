#include "base/logger.h"

#include <unistd.h>

#include <cstdlib>

#include "base/io.h"
#include "base/utf8.h"

namespace base {

std::string logLine(const LogFormat& format, std::string_view message, std::time_t now) {
  std::string line;
  if (format.timeStamp) {
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    line = stamp;
  }
  line.append(format.prefix);
  if (format.display)
    line.append(displayText(message));
  else
    line.append(message);
  line.push_back('\n');
  return line;
}

void writeLog(const LogFormat& format, std::string_view message) {
  (void)writeAll(STDERR_FILENO, logLine(format, message, std::time(nullptr)), "standard error");
}

void logAndExit(const LogFormat& format, int status, std::string_view message) {
  if (!message.empty()) writeLog(format, message);
  std::_Exit(status);
}

}  // namespace base
