#include "vistrel/input/hid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vistrel/run/run_dir.h"
#include "vistrel/run/settings.h"

extern const char hid_drag_py[];
extern const std::size_t hid_drag_py_size;

namespace vistrel {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUdid = "HID-TEST-UDID";

// One temporary root for the whole run: HOME, a PATH folder and TMPDIR all point into it, set
// before anything asks for the run folder (which then stays the same for the process, so the
// root is made once, even when the tests are repeated, and removed when the process ends).
class HidEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    if (!root.empty()) return;
    std::signal(SIGPIPE, SIG_IGN);  // as vistrel's main does: a dead script's pipe gives EPIPE
    char tmpl[] = "/tmp/hid-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::atexit([] { fs::remove_all(root); });
    fs::create_directories(root / "home");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tmp");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    startupSettings().udid = kUdid;
  }
  static inline fs::path root;
};

testing::Environment* const env = testing::AddGlobalTestEnvironment(new HidEnvironment);

fs::path pythonPath() { return HidEnvironment::root / "home/.local/pipx/venvs/fb-idb/bin/python"; }
fs::path companionPath() { return HidEnvironment::root / "bin/idb_companion"; }
fs::path recordPath() { return HidEnvironment::root / "record"; }

void writeExecutable(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The stand-in interpreter records its arguments and every line it reads, each prefixed with
// its pid; a line ending in " -1 -1" makes it exit, as a script that died would.
void installStandIns() {
  writeExecutable(pythonPath(),
                  "#!/bin/sh\n"
                  "rec='" +
                      recordPath().string() +
                      "'\n"
                      "for a in \"$@\"; do echo \"$$ arg $a\" >> \"$rec\"; done\n"
                      "while IFS= read -r line; do\n"
                      "  echo \"$$ line $line\" >> \"$rec\"\n"
                      "  case \"$line\" in *' -1 -1') exit 0;; esac\n"
                      "done\n");
  writeExecutable(companionPath(), "#!/bin/sh\nexit 0\n");
}

// What the stand-in recorded, per pid: its arguments and its lines, in order.
struct ScriptRun {
  std::vector<std::string> args, lines;
};

std::map<long, ScriptRun> readRecord() {
  std::map<long, ScriptRun> runs;
  std::ifstream in(recordPath());
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    long pid = 0;
    std::string kind, rest;
    fields >> pid >> kind;
    std::getline(fields >> std::ws, rest);
    (kind == "arg" ? runs[pid].args : runs[pid].lines).push_back(rest);
  }
  return runs;
}

size_t lineCount() {
  size_t n = 0;
  for (const auto& [pid, run] : readRecord()) n += run.lines.size();
  return n;
}

template <class Cond>
bool waitFor(Cond cond) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

bool companionElsewhere() {
  return fs::exists("/opt/homebrew/bin/idb_companion") ||
         fs::exists("/usr/local/bin/idb_companion");
}

class HidStream : public testing::Test {
 protected:
  void SetUp() override {
    installStandIns();
    fs::remove(recordPath());
    startupSettings().dragDamp = 1;
  }
  void TearDown() override {
    std::lock_guard lock(hub.hidMu);
    stopHidLocked(hub);
  }
  pid_t scriptPid() {
    std::lock_guard lock(hub.hidMu);
    return hub.hidCmd ? hub.hidCmd->pid() : -1;
  }
  Hub hub;
};

TEST_F(HidStream, NeedsBothInterpreterAndCompanion) {
  if (companionElsewhere()) GTEST_SKIP() << "an idb_companion is installed on this machine";
  struct Case {
    bool python, companion, available;
  };
  for (Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                 Case{false, false, false}}) {
    installStandIns();
    if (!c.python) fs::remove(pythonPath());
    if (!c.companion) fs::remove(companionPath());
    EXPECT_EQ(hidAvailable(), c.available) << "python " << c.python << " companion " << c.companion;
  }
  // A companion that is not executable is not one.
  installStandIns();
  fs::permissions(companionPath(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(companionBin(), "");
  EXPECT_FALSE(hidAvailable());
}

TEST_F(HidStream, ScriptIsWrittenPrivatelyAndNeverThroughALink) {
  auto dir = runDir();
  ASSERT_TRUE(dir) << dir.error().message;
  fs::path path = fs::path(*dir) / "vistrel-idb-hid.py";
  auto written = writeHidScript();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, path.string());

  // A link planted where the script goes is refused, and what it points to is left alone.
  fs::path victim = HidEnvironment::root / "victim";
  std::ofstream(victim) << "precious";
  fs::remove(path);
  fs::create_symlink(victim, path);
  auto refused = writeScriptFile(path);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("open " + path.string()), std::string::npos)
      << refused.error().message;
  std::ifstream victimIn(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victimIn), {}), "precious");
  fs::remove(path);

  ASSERT_TRUE(writeScriptFile(path));
  struct stat st{};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text, std::string(hid_drag_py, hid_drag_py_size));
  EXPECT_NE(text.find("ClientManager"), std::string::npos);
}

TEST_F(HidStream, LinesArriveWholeAndInOrder) {
  constexpr int kThreads = 4, kEvents = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEvents; ++i) hidTouch(hub, i == 0 ? "down" : "move", 1000 + t, i);
    });
  }
  for (auto& th : threads) th.join();
  hidTouch(hub, "up", 7, 8);
  ASSERT_TRUE(waitFor([] { return lineCount() == kThreads * kEvents + 1; })) << lineCount();

  auto runs = readRecord();
  ASSERT_EQ(runs.size(), 1u);  // one script serves every event
  const ScriptRun& run = runs.begin()->second;
  auto script = writeHidScript();
  ASSERT_TRUE(script);
  EXPECT_EQ(run.args,
            (std::vector<std::string>{*script, kUdid, companionPath().string(), "1.000"}));

  std::map<int, int> next;  // per thread, the next expected sequence number
  for (const std::string& line : run.lines) {
    char letter = 0;
    int x = -1, y = -1;
    char extra = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%c %d %d%c", &letter, &x, &y, &extra), 3) << line;
    if (line == "U 7 8") continue;
    EXPECT_EQ(letter, next[x] == 0 ? 'D' : 'M') << line;
    EXPECT_EQ(y, next[x]++) << line;
  }
  EXPECT_EQ(run.lines.back(), "U 7 8");
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[1000 + t], kEvents);
}

TEST_F(HidStream, DeadScriptLosesOneEventAndTheNextStartsAfresh) {
  hidTouch(hub, "down", 1, 2);
  hidTouch(hub, "move", -1, -1);  // the stand-in exits after this line
  pid_t first = scriptPid();
  ASSERT_GT(first, 0);
  // Wait until it has exited, leaving it for the owner to reap.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(first), &info, WEXITED | WNOWAIT), 0);

  startupSettings().dragDamp = 0.5;
  testing::internal::CaptureStderr();
  hidTouch(hub, "up", 3, 4);
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("hid stream (up): write to live-drag script: Broken pipe"), std::string::npos)
      << log;
  EXPECT_EQ(scriptPid(), -1);

  hidTouch(hub, "down", 5, 6);
  pid_t second = scriptPid();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  ASSERT_TRUE(waitFor([] { return lineCount() == 3; }));
  auto runs = readRecord();
  EXPECT_EQ(runs[first].lines, (std::vector<std::string>{"D 1 2", "M -1 -1"}));
  EXPECT_EQ(runs[second].lines, (std::vector<std::string>{"D 5 6"}));
  ASSERT_EQ(runs[second].args.size(), 4u);
  EXPECT_EQ(runs[second].args[3], "0.500");
}

// A script that stops taking its input (here stopped by a signal) fills its pipe: the line that
// finds it full is given up at the write deadline, the lines after it are dropped at once, and
// the next press ends that script and starts a fresh one. Input never waits on it for good.
TEST_F(HidStream, AScriptThatStopsReadingIsEndedAtTheNextPress) {
  hidTouch(hub, "down", 1, 1);
  const pid_t first = scriptPid();
  ASSERT_GT(first, 0);
  ASSERT_TRUE(waitFor([] { return lineCount() == 1; }));
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  testing::internal::CaptureStderr();
  // Far more than the pipe holds.
  for (int i = 0; i < 20000; ++i) hidTouch(hub, "move", 2, i);
  std::string log = testing::internal::GetCapturedStderr();
  const std::string stuck = "hid stream (move): the live-drag script took no input for 250 ms";
  EXPECT_NE(log.find(stuck), std::string::npos) << log.substr(0, 500);
  EXPECT_EQ(log.find(stuck), log.rfind(stuck)) << "told once";
  {
    std::lock_guard lock(hub.hidMu);
    EXPECT_TRUE(hub.hidStuck);
  }
  hidTouch(hub, "up", 3, 3);  // dropped too
  hidTouch(hub, "down", 5, 6);
  const pid_t second = scriptPid();
  ASSERT_GT(second, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(::kill(first, 0), -1);  // killed and reaped
  ASSERT_TRUE(waitFor([&] { return readRecord()[second].lines.size() == 1; }));
  auto runs = readRecord();
  EXPECT_EQ(runs[first].lines, (std::vector<std::string>{"D 1 1"}));
  EXPECT_EQ(runs[second].lines, (std::vector<std::string>{"D 5 6"}));
}

TEST_F(HidStream, StartFailuresLoseTheEventAndStoreNothing) {
  struct Case {
    const char* name;
    void (*breakIt)();
    std::string message;
  };
  const Case cases[] = {
      {"interpreter gone", [] { fs::remove(pythonPath()); },
       "iOS live-drag needs fb-idb + idb_companion"},
      {"interpreter not runnable",
       [] { fs::permissions(pythonPath(), fs::perms::owner_read | fs::perms::owner_write); },
       "spawn " + pythonPath().string()},
  };
  for (const Case& c : cases) {
    installStandIns();
    c.breakIt();
    testing::internal::CaptureStderr();
    hidTouch(hub, "down", 1, 1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("hid stream (down): " + c.message), std::string::npos)
        << c.name << ": " << log;
    {
      std::lock_guard lock(hub.hidMu);
      EXPECT_FALSE(hub.hidIn) << c.name;
      EXPECT_FALSE(hub.hidCmd) << c.name;
    }
    // Mended, the next event starts the script.
    installStandIns();
    hidTouch(hub, "down", 2, 2);
    EXPECT_GT(scriptPid(), 0) << c.name;
    std::lock_guard lock(hub.hidMu);
    stopHidLocked(hub);
  }
}

}  // namespace

}  // namespace vistrel
