#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/base_name.h"
#include "base/file_time.h"
#include "base/home_dir.h"
#include "base/thread_name.h"

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HomeDir, HomeWinsAndAnEmptyOneFallsToThePasswordDatabase) {
  {
    ScopedEnv home("HOME", "/srv/someone");
    EXPECT_EQ(base::homeDir(), "/srv/someone");
    EXPECT_EQ(base::homeDir("/tmp"), "/srv/someone");
  }
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr) << "this user has no password entry";
  ScopedEnv home("HOME", "");
  EXPECT_EQ(base::homeDir("/tmp"), pw->pw_dir);
}

TEST(BaseName, TrailingSlashesAndTheEdges) {
  const std::pair<const char*, const char*> cases[] = {{"/usr/bin/devsim", "devsim"},
                                                       {"simctl", "simctl"},
                                                       {"a/b//", "b"},
                                                       {"///", "/"},
                                                       {"", "."},
                                                       {"/x", "x"}};
  for (const auto& [path, want] : cases) EXPECT_EQ(base::baseName(path), want) << path;
}

TEST(FileTime, ModifiedNsHasTheNanoseconds) {
  char path[] = "/tmp/file_time_XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const timespec times[2] = {{1700000000, 5}, {1700000123, 456789012}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
  EXPECT_EQ(base::modifiedNs(path), 1700000123456789012LL);
  ::unlink(path);
  EXPECT_EQ(base::modifiedNs(path), std::nullopt);
}

std::string threadNameAfter(std::string_view name) {
  std::string got;
  std::thread([&] {
    base::setThreadName(name);
    char buf[64] = {};
    if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) == 0) got = buf;
  }).join();
  return got;
}

TEST(ThreadName, NamesTheCallerAndCutsWhatTheSystemCannotKeep) {
  EXPECT_EQ(threadNameAfter("lenstrap-log"), "lenstrap-log");
  // Longer than Linux keeps: cut, not refused (the thread would keep its old name).
  const std::string longName = "murmelo-recognizer-audio-converter-worker";
  std::string got = threadNameAfter(longName);
  EXPECT_GE(got.size(), 15u);
  EXPECT_TRUE(longName.starts_with(got)) << got;
}

}  // namespace
