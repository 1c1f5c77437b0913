#include "log.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "utf8.h"

namespace {

std::string stamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
  return buf;
}

}  // namespace

std::string clipped(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t cut = base::characterStart(text, max);
  return fmt::format("{}… ({} more bytes)", text.substr(0, cut), text.size() - cut);
}

void logLine(std::string_view message) {
  std::string line = stamp();
  line.append(message);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

void fatalLine(std::string_view message) {
  logLine(message);
  std::_Exit(1);
}
