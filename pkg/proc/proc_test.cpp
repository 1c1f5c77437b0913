#include "proc/proc.h"
#include "test_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This test binary doubles as the child the tests start: PROC_TEST_CHILD names what it does.
namespace {

using testfiles::writeAll;

std::string readAll(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string identity(int fd) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return "closed";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

int childMain(std::string_view mode) {
  if (mode == "env") {
    for (const std::string& e : proc::currentEnv()) writeAll(1, e + "\n");
  } else if (mode == "fds") {
    DIR* d = ::opendir("/dev/fd");
    if (!d) return 2;
    std::string seen;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == ".." || name == std::to_string(::dirfd(d))) continue;
      seen += name + " ";
    }
    ::closedir(d);
    writeAll(1, seen);
  } else if (mode == "stdio") {
    std::ofstream(std::getenv("PROC_TEST_REPORT"))
        << identity(0) << " " << identity(1) << " " << identity(2);
  } else if (mode == "order") {
    for (const char* s : {"out1\n", "err1\n", "out2\n", "err2\n"}) writeAll(s[0] == 'o' ? 1 : 2, s);
  } else if (mode == "big") {
    // Fills the error pipe before reading a byte of input: a parent that pumps one pipe at a
    // time deadlocks here.
    writeAll(2, std::string(1 << 20, 'e'));
    writeAll(1, readAll(0));
  } else if (mode == "signals") {
    // What this process starts with: SIGPIPE's action and whether SIGUSR2 is blocked.
    struct sigaction pipeAction{};
    ::sigaction(SIGPIPE, nullptr, &pipeAction);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    writeAll(1, std::string(pipeAction.sa_handler == SIG_IGN   ? "SIGPIPE ignored"
                            : pipeAction.sa_handler == SIG_DFL ? "SIGPIPE default"
                                                               : "SIGPIPE caught") +
                    (sigismember(&mask, SIGUSR2) ? ", SIGUSR2 blocked" : ", SIGUSR2 open"));
  } else if (mode == "exit3") {
    return 3;
  } else if (mode == "hang") {
    while (true) ::pause();
  } else if (mode == "orphan") {
    // A grandchild keeps standard output open long after its parent is gone.
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::sleep(120);
      ::_exit(0);
    }
    writeAll(1, std::to_string(grandchild) + "\n");
    while (true) ::pause();
  }
  return 0;
}

const bool kIsChild = [] {
  if (const char* mode = std::getenv("PROC_TEST_CHILD")) std::_Exit(childMain(mode));
  return false;
}();

std::string self() { return UNIT_TEST_BINARY; }

proc::Command childSpec(const std::string& mode) {
  proc::Command s;
  s.program = self();
  s.env = std::vector<std::string>{"PROC_TEST_CHILD=" + mode};
  return s;
}

// True once the pid is no child of ours: reaped, so not even a zombie remains.
bool reaped(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// The process still exists. Used for a grandchild, which is no child of ours: had it ended, its
// new parent would have reaped it at once.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Not even a zombie of the pid is left.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct TempDir {
  fs::path path;
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "proc-test-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path file(const std::string& name, fs::perms perms) const {
    fs::path p = path / name;
    std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(p, perms);
    return p;
  }
};

class Proc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(Proc, LookPathFindsExecutablesLikeAShell) {
  TempDir a, b;
  fs::create_directory(a.path / "dir");
  a.file("plain", fs::perms::owner_read | fs::perms::owner_write);
  std::string inB = b.file("tool", fs::perms::owner_all).string();
  std::string inA = a.file("both", fs::perms::owner_all).string();
  b.file("both", fs::perms::owner_all);
  std::string path = a.path.string() + ":" + b.path.string();
  struct Case {
    std::string name, want;
  } cases[] = {
      {"tool", inB},  // found in the second directory
      {"both", inA},  // the first directory wins
      {"plain", ""},  // not executable
      {"dir", ""},    // a directory is no program
      {"missing", ""},
      {inB, inB},  // a name with "/" stands as it is
      {(a.path / "plain").string(), ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(proc::lookPath(c.name, path), c.want) << c.name;
}

TEST_F(Proc, BareNameIsSearchedInTheChildsPath) {
  TempDir dir;
  fs::create_symlink(self(), dir.path / "proc-test-child");
  proc::Command s = childSpec("env");
  s.program = "proc-test-child";
  s.env->push_back("PATH=" + dir.path.string());
  s.out = proc::Stream::Pipe;
  auto r = proc::run(s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->ok());
  EXPECT_EQ(r->out, "PROC_TEST_CHILD=env\nPATH=" + dir.path.string() + "\n");
}

TEST_F(Proc, StartFailuresAreErrorsNamingTheProgram) {
  TempDir dir;
  std::string plain = dir.file("plain", fs::perms::owner_read).string();
  struct Case {
    std::string program, message;
  } cases[] = {
      {"/nonexistent/x", "spawn /nonexistent/x: No such file or directory"},
      {"no-such-tool-proc-test", "spawn no-such-tool-proc-test: No such file or directory"},
      {plain, "spawn " + plain + ": Permission denied"},
  };
  for (const Case& c : cases) {
    proc::Command s;
    s.program = c.program;
    auto child = proc::spawn(s);
    ASSERT_FALSE(child) << c.program;
    EXPECT_EQ(child.error().message, c.message);
    EXPECT_FALSE(child.error().pipe);
    EXPECT_FALSE(proc::run(s)) << c.program;
  }
}

TEST_F(Proc, ExplicitEnvironmentIsDeliveredExactlyInOrder) {
  proc::Command s = childSpec("env");
  s.env = std::vector<std::string>{"B=two words", "A=1", "EMPTY=", "PROC_TEST_CHILD=env"};
  s.out = proc::Stream::Pipe;
  auto r = proc::run(s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "B=two words\nA=1\nEMPTY=\nPROC_TEST_CHILD=env\n");
}

TEST_F(Proc, EachStreamGoesWhereItIsSent) {
  using proc::Stream;
  TempDir dir;
  std::string report = (dir.path / "report").string();
  struct stat devNull{};
  ASSERT_EQ(::stat("/dev/null", &devNull), 0);
  std::string null = std::to_string(devNull.st_dev) + ":" + std::to_string(devNull.st_ino);
  struct Case {
    Stream in, out, err;
  } cases[] = {
      {Stream::Null, Stream::Null, Stream::Null},
      {Stream::Pipe, Stream::Pipe, Stream::Pipe},
      {Stream::Inherit, Stream::Inherit, Stream::Inherit},
      {Stream::Null, Stream::Pipe, Stream::Merge},
      {Stream::Null, Stream::Null, Stream::Merge},
      {Stream::Pipe, Stream::Inherit, Stream::Null},
  };
  for (const Case& c : cases) {
    proc::Command s = childSpec("stdio");
    s.env->push_back("PROC_TEST_REPORT=" + report);
    s.in = c.in;
    s.out = c.out;
    s.err = c.err;
    auto child = proc::spawn(s);
    ASSERT_TRUE(child) << child.error().message;
    std::array<std::string, 3> want;
    const std::array<Stream, 3> kinds{c.in, c.out, c.err};
    const std::array<const proc::Fd*, 3> ends{&child->in, &child->out, &child->err};
    for (int fd = 0; fd < 3; ++fd) {
      switch (kinds[fd]) {
        case Stream::Null:
          want[fd] = null;
          break;
        case Stream::Pipe:
          want[fd] = identity(ends[fd]->get());
          break;  // one inode, both ends
        case Stream::Inherit:
          want[fd] = identity(fd);
          break;
        case Stream::Merge:
          want[fd] = want[1];
          break;
      }
      EXPECT_EQ(kinds[fd] == Stream::Pipe, bool(*ends[fd])) << fd;
    }
    EXPECT_TRUE(child->wait().ok());
    std::ifstream f(report);
    std::array<std::string, 3> got;
    f >> got[0] >> got[1] >> got[2];
    EXPECT_EQ(got, want) << int(c.in) << int(c.out) << int(c.err);
  }
}

TEST_F(Proc, MergedOutputKeepsTheChildsOrder) {
  proc::Command s = childSpec("order");
  s.out = proc::Stream::Pipe;
  s.err = proc::Stream::Merge;
  auto r = proc::run(s);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "out1\nerr1\nout2\nerr2\n");
  EXPECT_EQ(r->err, "");
}

TEST_F(Proc, RunFeedsInputAndDrainsBothPipesTogether) {
  proc::Command s = childSpec("big");
  s.in = s.out = s.err = proc::Stream::Pipe;
  std::string input;
  for (int i = 0; input.size() < (1 << 20); ++i) input += std::to_string(i) + "\n";
  auto r = proc::run(s, proc::Clock::now() + 60s, input);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_FALSE(r->timedOut);
  EXPECT_TRUE(r->ok()) << r->exit.describe();
  EXPECT_EQ(r->out, input);
  EXPECT_EQ(r->err, std::string(1 << 20, 'e'));
}

TEST_F(Proc, ExitStatusIsReported) {
  auto r = proc::run(childSpec("exit3"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exit.code, 3);
  EXPECT_EQ(r->exit.signal, 0);
  EXPECT_FALSE(r->ok());
  EXPECT_EQ(r->exit.describe(), "exit status 3");
}

// run() on a thread of its own, ending the whole test binary with a failure when it has not
// returned within `limit`: a deadline that does not kill would otherwise block until the unit
// test's timeout. The thread cannot be abandoned safely, so the process ends instead.
base::Result<proc::Outcome> runWithin(const proc::Command& s, proc::Clock::time_point deadline,
                                      std::chrono::seconds limit) {
  std::promise<base::Result<proc::Outcome>> done;
  auto result = done.get_future();
  std::thread([s, deadline, done = std::move(done)]() mutable {
    done.set_value(proc::run(s, deadline));
  }).detach();
  if (result.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "proc::run did not end at its deadline (waited %llds)\n",
                 static_cast<long long>(limit.count()));
    std::_Exit(1);
  }
  return result.get();
}

TEST_F(Proc, DeadlineKillsAChildThatNeverEnds) {
  // "orphan" leaves a grandchild holding the output pipe: the deadline must still end the run.
  for (const char* mode : {"hang", "orphan"}) {
    proc::Command s = childSpec(mode);
    s.out = s.err = proc::Stream::Pipe;
    auto r = runWithin(s, proc::Clock::now() + 300ms, 10s);
    ASSERT_TRUE(r) << mode;
    EXPECT_TRUE(r->timedOut) << mode;
    EXPECT_EQ(r->exit.signal, SIGKILL) << mode;
    EXPECT_EQ(r->exit.describe(), "signal: killed");
    EXPECT_FALSE(r->ok());
    if (std::string_view(mode) == "orphan") {
      pid_t grandchild = std::atoi(r->out.c_str());
      ASSERT_GT(grandchild, 0);
      EXPECT_TRUE(alive(grandchild)) << "run waited for the grandchild to let go of the pipe";
      ::kill(grandchild, SIGKILL);
    }
  }
}

TEST_F(Proc, DeadlineLeavesAQuickChildAlone) {
  auto r = proc::run(childSpec("exit3"), proc::Clock::now() + 60s);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timedOut);
  EXPECT_EQ(r->exit.code, 3);
}

TEST_F(Proc, KillFromAnotherThreadEndsABlockedWait) {
  auto child = proc::spawn(childSpec("hang"));
  ASSERT_TRUE(child);
  std::thread killer([&] {
    std::this_thread::sleep_for(100ms);
    child->kill();
  });
  proc::Exit e = child->wait();
  killer.join();
  EXPECT_EQ(e.signal, SIGKILL);
  EXPECT_TRUE(reaped(child->pid()));
  EXPECT_FALSE(child->running());
  child->kill();  // a reaped child is never signalled again
  EXPECT_EQ(child->wait().signal, SIGKILL);
}

TEST_F(Proc, NoChildIsLeftAZombie) {
  pid_t waited, dropped;
  {
    auto a = proc::spawn(childSpec("exit3"));
    ASSERT_TRUE(a);
    waited = a->pid();
    EXPECT_EQ(a->wait().code, 3);
    EXPECT_TRUE(reaped(waited));
    auto b = proc::spawn(childSpec("hang"));
    ASSERT_TRUE(b);
    dropped = b->pid();
    proc::Child moved = std::move(*b);
    EXPECT_FALSE(b->running());
    EXPECT_TRUE(moved.running());
  }
  EXPECT_TRUE(reaped(dropped));
  EXPECT_TRUE(gone(dropped));
}

TEST_F(Proc, ChildrenStartWithDefaultSignalsAndAnEmptyMask) {
  // The suite ignores SIGPIPE, as vistrel does; this thread also blocks SIGUSR2. Neither may
  // reach the child: a helper relies on SIGPIPE to end quietly once its reader is gone.
  sigset_t usr2, old;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &old), 0);
  proc::Command s = childSpec("signals");
  s.out = proc::Stream::Pipe;
  auto r = proc::run(s);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->out, "SIGPIPE default, SIGUSR2 open");
}

TEST_F(Proc, NoDescriptorLeaksIntoChildren) {
  // A descriptor opened without close-on-exec, as careless library code does.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  proc::Command s = childSpec("fds");
  s.in = s.out = s.err = proc::Stream::Pipe;
  auto child = proc::spawn(s);
  ASSERT_TRUE(child);
  for (const proc::Fd* end : {&child->in, &child->out, &child->err}) {
    EXPECT_TRUE(::fcntl(end->get(), F_GETFD) & FD_CLOEXEC);
  }
  child->in.reset();
  EXPECT_EQ(readAll(child->out.get()), "0 1 2 ");
  EXPECT_TRUE(child->wait().ok());
  ::close(stray);
}

}  // namespace
