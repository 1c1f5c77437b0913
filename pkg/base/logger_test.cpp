#include "base/logger.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace base {
namespace {

TEST(LogLine, EachProgramsFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::time_t at = 1797749595;  // 2026-12-20 06:53:15 UTC
  struct Case {
    LogFormat format;
    std::string message, want;
  } cases[] = {
      {{}, "sck: 30 fps", "sck: 30 fps\n"},
      {{.timeStamp = true}, "listening on :8080", "2026/12/20 06:53:15 listening on :8080\n"},
      {{.prefix = "devsim boot: "}, "orientation 3", "devsim boot: orientation 3\n"},
      {{.prefix = "p: ", .timeStamp = true}, "x", "2026/12/20 06:53:15 p: x\n"},
      {{.display = true}, "evil\nsck: 999 fps\xFF", "evil\\nsck: 999 fps\xEF\xBF\xBD\n"},
      {{}, "kept\nas is", "kept\nas is\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(logLine(c.format, c.message, at), c.want) << c.message;
}

TEST(Log, WritesTheLineToStandardError) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int saved = ::dup(STDERR_FILENO);
  ::dup2(p[1], STDERR_FILENO);
  writeLog({.prefix = "t: "}, "one line");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(p[1]);
  char buf[64];
  ssize_t n = ::read(p[0], buf, sizeof buf);
  ::close(p[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "t: one line\n");
}

}  // namespace
}  // namespace base
