#include "vistrel/capture/capture_helper.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace vistrel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This test binary doubles as the capture helper: a small script in a temporary folder records
// its arguments and runs it with CAPTURE_HELPER_MODE naming the stream to write and
// CAPTURE_HELPER_REPORT the file in which it records its pid, its standard input and error.
namespace {

using testfiles::writeAll;

std::string header(std::uint32_t n) {
  return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

// Not a JPEG, so the encoder hands it on unchanged whatever the setting.
std::string payload(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 23);
  return s;
}

std::string identity(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return "closed";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string identity(const char* path) {
  struct stat st{};
  if (::stat(path, &st) != 0) return "missing";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

constexpr std::uint32_t kMax = 33'554'432;

void helperMain(std::string_view mode) {
  {
    std::ofstream report(std::getenv("CAPTURE_HELPER_REPORT"));
    report << ::getpid() << "\n" << identity(0) << "\n" << identity(2) << "\n";
  }
  // The frames that follow the first show whether the reader stopped where it had to; the
  // pause lets a reader that went on publish them before the helper ends.
  if (mode == "one") {
    writeAll(1, header(7) + "frame-1");
  } else if (mode == "max") {
    writeAll(1, header(kMax) + payload(kMax));
  } else if (mode == "over") {
    writeAll(1, header(kMax + 1) + payload(kMax + 1));
  } else if (mode == "zero") {
    writeAll(1, header(0) + header(7) + "frame-1");
  } else if (mode == "exit") {
    std::_Exit(1);
  } else if (mode == "silent") {
    while (true) ::pause();
  }
  ::sleep(1);
  std::_Exit(0);
}

const bool kIsHelper = [] {
  if (const char* mode = std::getenv("CAPTURE_HELPER_MODE")) helperMain(mode);
  return false;
}();

struct Helper {
  fs::path dir;
  fs::path script;
  fs::path report;
  fs::path args;

  explicit Helper(const std::string& mode) {
    std::string templ = (fs::temp_directory_path() / "capture-helper-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    script = dir / "lenstrap";
    report = dir / "report";
    args = dir / "args";
    // gtest_main's main never hands the helper its arguments, so the script records them.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" > '" << args.string() << "'\n"
                          << "CAPTURE_HELPER_MODE=" << mode << " CAPTURE_HELPER_REPORT='"
                          << report.string() << "' exec '" << UNIT_TEST_BINARY << "' \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  ~Helper() { fs::remove_all(dir); }

  // The report's lines: pid, standard input, standard error, then one per argument.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const fs::path& p : {report, args}) {
      std::ifstream f(p);
      for (std::string line; std::getline(f, line);) out.push_back(line);
    }
    return out;
  }
  pid_t pid() const {
    auto l = lines();
    return l.empty() ? -1 : std::atoi(l[0].c_str());
  }
};

// True once the process is gone and reaped: a zombie can still be signalled, a reaped pid cannot.
// Waits generously.
bool reapedWithin(pid_t pid, std::chrono::seconds limit) {
  if (pid <= 0) return false;
  auto until = std::chrono::steady_clock::now() + limit;
  while (::kill(pid, 0) == 0 || errno != ESRCH) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The reader threads are detached and may outlive a test, so each test's hub lives on to the
// end of the process: never destroyed, yet reachable, so the leak checker sees no leak.
Hub& freshHub() {
  static auto* hubs = new std::deque<Hub>;
  return hubs->emplace_back();
}

class CaptureHelper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(CaptureHelper, OneRecordThenSilenceIsChosenWithExactlyThatFrame) {
  struct Case {
    std::string device;
    int fps;
    std::vector<std::string> args;
  } cases[] = {
      {"iPhone 15 Pro", 30, {"--device", "iPhone 15 Pro", "--fps", "30", "--quality", "85"}},
      {"", 120, {"--device", "", "--fps", "120", "--quality", "85"}},
  };
  for (const Case& c : cases) {
    Helper helper("one");
    Hub& hub = freshHub();
    ASSERT_TRUE(captureSCK(hub, helper.script.string(), c.device, c.fps)) << c.device;
    FrameState s = hub.current();
    EXPECT_EQ(s.ver, 1u);
    ASSERT_TRUE(s.frame);
    EXPECT_EQ(*s.frame, "frame-1");

    auto lines = helper.lines();
    ASSERT_EQ(lines.size(), 3 + c.args.size());
    EXPECT_EQ(lines[1], identity("/dev/null")) << "standard input";
    EXPECT_EQ(lines[2], identity(2)) << "standard error is the server's own";
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()), c.args);

    ASSERT_TRUE(reapedWithin(helper.pid(), 30s));
    EXPECT_EQ(hub.current().ver, 1u) << "nothing more was published";
  }
}

TEST_F(CaptureHelper, RecordLengthsAreBounded) {
  struct Case {
    std::string mode;
    bool chosen;
    size_t frameSize;
  } cases[] = {
      {"max", true, kMax},  // exactly 32 MiB is a record
      {"over", false, 0},   // one byte more stops the reader
      {"zero", false, 0},   // so does a length of 0, before the good record behind it
      {"exit", false, 0},   // a helper that ends at once
  };
  for (const Case& c : cases) {
    Helper helper(c.mode);
    Hub& hub = freshHub();
    EXPECT_EQ(captureSCK(hub, helper.script.string(), "iPhone", 30), c.chosen) << c.mode;
    ASSERT_TRUE(reapedWithin(helper.pid(), 30s)) << c.mode;
    FrameState s = hub.current();
    EXPECT_EQ(s.ver, c.chosen ? 1u : 0u) << c.mode;
    if (c.chosen) {
      ASSERT_TRUE(s.frame);
      EXPECT_TRUE(*s.frame == payload(c.frameSize)) << c.mode;
    }
  }
}

TEST_F(CaptureHelper, SilentHelperIsKilledAtSixSeconds) {
  Helper helper("silent");
  Hub& hub = freshHub();
  auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(captureSCK(hub, helper.script.string(), "iPhone", 30));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 6s);
  ASSERT_GT(helper.pid(), 0);
  EXPECT_TRUE(reapedWithin(helper.pid(), 30s));
  EXPECT_EQ(hub.current().ver, 0u);
}

TEST_F(CaptureHelper, MissingHelperIsLoggedAndRefused) {
  Hub& hub = freshHub();
  ::testing::internal::CaptureStderr();
  bool chosen = captureSCK(hub, "/nonexistent/lenstrap", "iPhone", 30);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(chosen);
  EXPECT_THAT(log,
              ::testing::EndsWith(
                  " sck: spawn failed: spawn /nonexistent/lenstrap: No such file or directory\n"));
}

}  // namespace

}  // namespace vistrel
