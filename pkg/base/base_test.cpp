#include "base/parse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/io.h"
#include "base/text.h"

TEST(Base, TrimSpaceAndLower) {
  EXPECT_EQ(base::trimSpace(" \t\r\n a b \v\f"), "a b");
  EXPECT_EQ(base::trimSpace(" \n "), "");
  EXPECT_EQ(base::lower("AbC-\xC3\x89"), "abc-\xC3\x89");
}

TEST(Base, ParseIntTakesWholeInRangeNumbersOnly) {
  struct Case {
    const char* text;
    std::optional<int> want;
  } cases[] = {{"42", 42},
               {"-7", -7},
               {"", std::nullopt},
               {" 1", std::nullopt},
               {"1x", std::nullopt},
               {"+1", std::nullopt},
               {"99999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(base::parseInt<int>(c.text), c.want) << c.text;
  EXPECT_EQ(base::parseInt<std::uint16_t>("65536"), std::nullopt);
  EXPECT_EQ(base::parseInt<unsigned>("-1"), std::nullopt);
}

TEST(Base, ParseRealReadsTheCLocaleForm) {
  EXPECT_EQ(base::parseReal("0.5"), 0.5);
  EXPECT_EQ(base::parseReal("-2e1"), -20.0);
  EXPECT_TRUE(std::isinf(*base::parseReal("inf")));
  EXPECT_TRUE(std::isnan(*base::parseReal("nan")));
  for (const char* bad : {"", "abc", "1.5x", " 1", "\n1", "\v1", "\r1", "+1"})
    EXPECT_EQ(base::parseReal(bad), std::nullopt) << bad;
}

TEST(Base, SignedNumbersTakeOnePlusAndNothingAroundThem) {
  const std::pair<const char*, std::optional<std::int64_t>> integers[] = {
      {"60", 60},
      {"+7", 7},
      {"-5", -5},
      {"+-5", std::nullopt},
      {"++5", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"2.5", std::nullopt},
      {"99999999999999999999", std::nullopt}};
  for (const auto& [text, want] : integers)
    EXPECT_EQ(base::parseSignedInt<std::int64_t>(text), want) << text;
  EXPECT_EQ(base::parseSignedInt<int>("+2147483648"), std::nullopt);

  const std::pair<const char*, std::optional<double>> reals[] = {
      {"0.25", 0.25},         {"+0.25", 0.25},       {"-3", -3.0},           {"+1e2", 100.0},
      {"+-1", std::nullopt},  {"++2", std::nullopt}, {"+", std::nullopt},    {"+ 1", std::nullopt},
      {"\n50", std::nullopt}, {"50x", std::nullopt}, {"50,5", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, want] : reals) EXPECT_EQ(base::parseSignedReal(text), want) << text;
  EXPECT_TRUE(std::isinf(*base::parseSignedReal("+inf")));
  EXPECT_TRUE(std::isnan(*base::parseSignedReal("nan")));
}

TEST(Base, ExactReadsAndWritesAcrossAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(base::writeAll(fds[1], "abcdef", "pipe"));
  ::close(fds[1]);
  char buf[4];
  auto first = base::readExact(fds[0], buf, 4, "pipe");
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  auto cut = base::readExact(fds[0], buf, 4, "pipe");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "read pipe: unexpected end of input");
  auto end = base::readExact(fds[0], buf, 4, "pipe");
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  ::close(fds[0]);
}

TEST(Base, WriteAllWaitsOnAFullNonBlockingDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string data(1 << 20, 'x');  // far more than a pipe holds
  std::size_t drained = 0;
  std::thread reader([&] {
    char buf[65536];
    for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;)
      drained += static_cast<std::size_t>(r);
  });
  EXPECT_TRUE(base::writeAll(fds[1], data, "pipe"));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(drained, data.size());
}

// A reader that stops taking bytes: lines go through while the pipe has room, then the write
// gives up at its deadline, whole lines only; once the reader takes again, writes go through.
TEST(Base, WriteAllWithinGivesUpOnAReaderThatStopped) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string line = "M 123 456\n";
  std::size_t written = 0;
  base::Result<> r;
  while ((r = base::writeAllWithin(fds[1], line, std::chrono::milliseconds(50), "pipe")))
    written += line.size();
  EXPECT_EQ(r.error().code, ETIMEDOUT);
  EXPECT_EQ(r.error().message, "write pipe: " + std::string(std::strerror(ETIMEDOUT)));
  std::string taken(written, '\0'), whole;
  for (std::size_t got = 0; got < written;)
    got += static_cast<std::size_t>(::read(fds[0], &taken[got], written - got));
  for (std::size_t i = 0; i < written / line.size(); ++i) whole += line;
  EXPECT_EQ(taken, whole);
  EXPECT_TRUE(base::writeAllWithin(fds[1], line, std::chrono::milliseconds(50), "pipe"));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Base, ClosedStandardStreamsGetTheNullDevice) {
  // In a child, so that this process keeps its own streams.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(2);
    bool ok = static_cast<bool>(base::openStandardStreams());
    int next = ::open("/dev/null", O_RDONLY);
    ::_exit(ok && ::fcntl(0, F_GETFD) >= 0 && ::fcntl(2, F_GETFD) >= 0 && next > 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Base, ErrorsNameTheOperationAndReason) {
  auto r = base::readFile("/nonexistent/x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open /nonexistent/x: No such file or directory");
  EXPECT_EQ(r.error().code, ENOENT);
  EXPECT_FALSE(base::writeAll(-1, "x", "nothing"));
}

TEST(Base, EnvOrFallsBackOnlyWhenUnset) {
  ::setenv("BASE_TEST_EMPTY", "", 1);
  ::unsetenv("BASE_TEST_UNSET");
  EXPECT_EQ(base::envOr("BASE_TEST_EMPTY", "d"), "");
  EXPECT_EQ(base::envOr("BASE_TEST_UNSET", "d"), "d");
}
