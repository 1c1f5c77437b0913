// Child processes: start a program with an argument list and an explicit environment, connect
// its standard streams to the null device, pipes or the parent's own, wait for it, kill it, or run
// it to the end under an optional deadline. Programs are started with posix_spawn (never fork, so
// a large parent costs nothing to copy) and never through a shell. Every descriptor the parent
// opens is close-on-exec, and a child receives only its three standard streams, so no descriptor
// leaks into children, not even one that another thread opened at the same moment; every child
// starts with default signal actions and an empty signal mask, whatever the parent ignores or
// blocks; every child is reaped by the Child that owns it, so none is left a zombie.
//
// A Child is owned by one thread at a time; wait() blocks that thread. kill() may be called from
// another thread while one waits: a pid is signalled only while it is known not to be reaped, so
// a pid that the system may already have handed to another process is never signalled.
// Writing to a child's input pipe after the child closed it raises SIGPIPE unless the process
// ignores that signal (vistrel does).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace proc {

// Why a program was not started ("spawn /x/y: No such file or directory"). `pipe` tells the
// case where a pipe it needed could not be made, so the program itself was never tried.
struct SpawnError : base::Error {
  bool pipe = false;
};

// Where one standard stream goes. Merge is for standard error only: it shares standard
// output's destination (the same pipe, when that is a pipe).
enum class Stream { Null, Pipe, Inherit, Merge };

struct Command {
  std::string program;            // a path, or a bare name looked up in PATH like a shell
  std::vector<std::string> args;  // the arguments after the program name
  std::optional<std::vector<std::string>> env;  // NAME=value list; none: the parent's own
  Stream in = Stream::Null;
  Stream out = Stream::Null;
  Stream err = Stream::Null;
};

// An owned file descriptor, closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// How a child ended.
struct Exit {
  int code = -1;   // exit status when it exited, else -1
  int signal = 0;  // the signal that ended it, else 0
  bool ok() const { return code == 0; }
  std::string describe() const;  // "exit status 3", "signal: killed"
};

class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // A child still running when its owner lets go is killed and reaped.
  ~Child();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !reaped_; }

  // The parent's ends of the pipes asked for in the Command (empty otherwise). The owner may move
  // them out, for example to hand standard output to a reader thread.
  Fd in, out, err;

  // Blocks until the child ends and reaps it. Calling it again returns the same Exit.
  Exit wait();
  // SIGKILL, unless already reaped. Safe to call from another thread while wait() blocks.
  void kill();

 private:
  friend std::expected<Child, SpawnError> spawn(const Command& command);
  pid_t pid_ = -1;
  bool reaped_ = false;                                              // guarded by mu_
  std::unique_ptr<std::mutex> mu_ = std::make_unique<std::mutex>();  // orders kill() and reaping
  Exit exit_;
};

// Starts the program. Fails (as a value) when the program cannot be found or started, or a pipe
// cannot be made.
std::expected<Child, SpawnError> spawn(const Command& command);

using Clock = std::chrono::steady_clock;

struct Outcome {
  Exit exit;
  bool timedOut = false;  // killed at the deadline
  std::string out;        // what standard output's pipe carried (with err when Merge)
  std::string err;        // what standard error's pipe carried
  bool ok() const { return !timedOut && exit.ok(); }
};

// Runs the program to its end, collecting its piped output; with a deadline it is killed when
// still running at that time. `input` is written to its standard input when that is a pipe,
// which is then closed. Fails only when the program could not be started (or its pipes made).
base::Result<Outcome> run(const Command& command,
                          std::optional<Clock::time_point> deadline = std::nullopt,
                          const std::string& input = "");

// The program's path as a shell finds it: a name with a "/" as it stands when it is an
// executable file, else the first executable file of that name in `path` (a PATH value).
// Empty when there is none.
std::string lookPath(const std::string& name, const std::string& path);

// The calling process's environment as a NAME=value list, in order.
std::vector<std::string> currentEnv();

}  // namespace proc
