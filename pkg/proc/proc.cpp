#include "proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <utility>

#include "base/io.h"
#include "proc/spawn_platform.h"

namespace proc {

namespace {

// PATH when the environment has none, as posix_spawnp and the shells assume.
constexpr const char* kDefaultPath = "/bin:/usr/bin";

std::unexpected<SpawnError> spawnError(const std::string& program, int err, bool pipe = false) {
  return std::unexpected(SpawnError{base::sysError("spawn", program, err), pipe});
}

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (!platform::makePipe(fds)) return false;
  readEnd = Fd(fds[0]);
  writeEnd = Fd(fds[1]);
  return true;
}

bool isExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The PATH the child will search with: its own environment's first PATH entry, as getenv
// would find it, when it is given one.
std::string searchPathFor(const Command& command) {
  if (!command.env) return base::envOr("PATH", kDefaultPath);
  for (const std::string& entry : *command.env) {
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return kDefaultPath;
}

// NUL-terminated pointer arrays over strings that outlive the spawn call.
std::vector<char*> pointers(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const std::string& s : items) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }
  bool ok() const { return ok_; }

 private:
  posix_spawn_file_actions_t fa_{};
  bool ok_ = false;
};

// The parent's and the child's end of one standard stream while the child is being set up.
struct StreamPlan {
  Fd parentEnd;
  Fd childEnd;
};

// Makes the pipe a Pipe stream needs; fd 0 reads from it, fds 1 and 2 write to it.
bool preparePipe(Stream s, int fd, StreamPlan& plan) {
  if (s != Stream::Pipe) return true;
  return fd == STDIN_FILENO ? makePipe(plan.childEnd, plan.parentEnd)
                            : makePipe(plan.parentEnd, plan.childEnd);
}

// Adds the child-side actions for one standard stream. Order matters: Merge duplicates fd 1,
// so standard output's actions come first.
int addActions(posix_spawn_file_actions_t* fa, Stream s, int fd, const StreamPlan& plan) {
  switch (s) {
    case Stream::Null:
      return posix_spawn_file_actions_addopen(fa, fd, "/dev/null",
                                              fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case Stream::Pipe:
      // dup2 leaves the copy without close-on-exec; the originals close at exec.
      return posix_spawn_file_actions_adddup2(fa, plan.childEnd.get(), fd);
    case Stream::Merge:
      return posix_spawn_file_actions_adddup2(fa, STDOUT_FILENO, fd);
    case Stream::Inherit:
      return 0;
  }
  return EINVAL;
}

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
  posix_spawnattr_t* get() { return &attr_; }
  bool ok() const { return ok_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

// The child starts with every signal at its default action and none blocked, whatever the
// parent ignores or blocks: dispositions set to "ignore" and the mask survive exec, and a
// program that relies on SIGPIPE ending it quietly would otherwise get write errors instead.
int resetSignals(posix_spawnattr_t* attr, short& flags) {
  sigset_t all, none;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);  // their actions cannot be changed
  sigdelset(&all, SIGSTOP);
  sigemptyset(&none);
  if (int e = posix_spawnattr_setsigdefault(attr, &all); e != 0) return e;
  if (int e = posix_spawnattr_setsigmask(attr, &none); e != 0) return e;
  flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  return 0;
}

Exit exitOf(int status) {
  Exit e;
  if (WIFEXITED(status)) e.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
  return e;
}

}  // namespace

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Fd::reset() {
  // Not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string Exit::describe() const {
  if (signal == 0) return "exit status " + std::to_string(code);
  static constexpr std::array<std::pair<int, const char*>, 8> names{{
      {SIGKILL, "killed"},
      {SIGTERM, "terminated"},
      {SIGINT, "interrupt"},
      {SIGHUP, "hangup"},
      {SIGPIPE, "broken pipe"},
      {SIGSEGV, "segmentation fault"},
      {SIGABRT, "aborted"},
      {SIGBUS, "bus error"},
  }};
  for (const auto& [sig, name] : names) {
    if (sig == signal) return std::string("signal: ") + name;
  }
  return "signal: " + std::to_string(signal);
}

Child::Child(Child&& o) noexcept
    : in(std::move(o.in)),
      out(std::move(o.out)),
      err(std::move(o.err)),
      pid_(std::exchange(o.pid_, -1)),
      reaped_(o.reaped_),
      mu_(std::move(o.mu_)),
      exit_(o.exit_) {}

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (running()) {
      kill();
      wait();
    }
    in = std::move(o.in);
    out = std::move(o.out);
    err = std::move(o.err);
    pid_ = std::exchange(o.pid_, -1);
    reaped_ = o.reaped_;
    mu_ = std::move(o.mu_);
    exit_ = o.exit_;
  }
  return *this;
}

Child::~Child() {
  if (running()) {
    kill();
    wait();
  }
}

Exit Child::wait() {
  if (pid_ <= 0) return exit_;
  {
    std::lock_guard lock(*mu_);
    if (reaped_) return exit_;
  }
  // Wait for the end without reaping first: the pid stays a zombie, so kill() on another thread
  // (which takes mu_) can only hit this child. The reaping itself happens under mu_.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
         errno == EINTR) {
  }
  std::lock_guard lock(*mu_);
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r == pid_) exit_ = exitOf(status);
  reaped_ = true;
  return exit_;
}

void Child::kill() {
  if (pid_ <= 0) return;
  std::lock_guard lock(*mu_);
  if (!reaped_) ::kill(pid_, SIGKILL);
}

std::string lookPath(const std::string& name, const std::string& path) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry is the current directory, as in a shell.
    std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return "";
    rest.remove_prefix(colon + 1);
  }
}

std::vector<std::string> currentEnv() {
  std::vector<std::string> out;
  for (char** e = platform::environment(); e && *e; ++e) out.emplace_back(*e);
  return out;
}

std::expected<Child, SpawnError> spawn(const Command& command) {
  if (command.in == Stream::Merge || command.out == Stream::Merge)
    return spawnError(command.program, EINVAL);
  // A name with a "/" goes to posix_spawn as it stands, so that its own reason (not found, not
  // executable) is the one reported.
  std::string path = command.program;
  if (path.find('/') == std::string::npos) {
    path = lookPath(command.program, searchPathFor(command));
    if (path.empty()) return spawnError(command.program, ENOENT);
  }

  const std::array<Stream, 3> kinds{command.in, command.out, command.err};
  std::array<StreamPlan, 3> plans;
  for (int fd = 0; fd < 3; ++fd) {
    if (!preparePipe(kinds[fd], fd, plans[fd])) return spawnError(command.program, errno, true);
  }
  FileActions fa;
  if (!fa.ok()) return spawnError(command.program, ENOMEM);
  for (int fd = 0; fd < 3; ++fd) {
    if (int e = addActions(fa.get(), kinds[fd], fd, plans[fd]); e != 0)
      return spawnError(command.program, e);
  }
  SpawnAttr attr;
  if (!attr.ok()) return spawnError(command.program, ENOMEM);
  short flags = 0;
  if (int e = resetSignals(attr.get(), flags); e != 0) return spawnError(command.program, e);
  const std::array<bool, 3> inherited{kinds[0] == Stream::Inherit, kinds[1] == Stream::Inherit,
                                      kinds[2] == Stream::Inherit};
  if (int e = platform::closeOthers(fa.get(), flags, inherited); e != 0)
    return spawnError(command.program, e);
  if (int e = posix_spawnattr_setflags(attr.get(), flags); e != 0)
    return spawnError(command.program, e);

  std::vector<std::string> argvStrings{command.program};
  argvStrings.insert(argvStrings.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<char*> envp = command.env ? pointers(*command.env) : std::vector<char*>{};
  pid_t pid = -1;
  // glibc reports a failed exec in the child as posix_spawn's own result.
  int e = ::posix_spawn(&pid, path.c_str(), fa.get(), attr.get(), argv.data(),
                        command.env ? envp.data() : platform::environment());
  if (e != 0) return spawnError(command.program, e);

  Child child;
  child.pid_ = pid;
  child.in = std::move(plans[0].parentEnd);
  child.out = std::move(plans[1].parentEnd);
  child.err = std::move(plans[2].parentEnd);
  return child;
}

namespace {

// Kills the child at the deadline unless dismissed first. The thread exists only with a deadline.
class Watchdog {
 public:
  Watchdog(Child& child, std::optional<Clock::time_point> deadline) {
    if (!deadline) return;
    thread_ = std::thread([this, &child, at = *deadline] {
      std::unique_lock lock(m_);
      if (cv_.wait_until(lock, at, [this] { return dismissed_; })) return;
      fired_ = true;
      child.kill();
    });
  }
  ~Watchdog() { dismiss(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Stops the watch; true when it had already killed the child.
  bool dismiss() {
    {
      std::lock_guard lock(m_);
      dismissed_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool dismissed_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// One parent-side pipe end being pumped: read into `sink`, or `source` written from `offset`.
struct Channel {
  Fd fd;
  std::string* sink = nullptr;
  const std::string* source = nullptr;
  size_t offset = 0;
};

void setNonBlocking(const Fd& fd) {
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
}

// Moves what is ready on one channel; closes it at end of stream, on error, or when the input is
// all written.
void service(Channel& c) {
  if (c.sink) {
    char buf[65536];
    ssize_t n = ::read(c.fd.get(), buf, sizeof buf);
    if (n > 0)
      c.sink->append(buf, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
      c.fd.reset();
    return;
  }
  ssize_t n = ::write(c.fd.get(), c.source->data() + c.offset, c.source->size() - c.offset);
  if (n > 0)
    c.offset += static_cast<size_t>(n);
  else if (errno != EAGAIN && errno != EINTR)
    c.fd.reset();  // the child closed its input
  if (c.offset == c.source->size()) c.fd.reset();
}

int pollTimeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(std::min<long long>(left, 60'000)) : 0;
}

// Pumps every open channel until all are closed or the deadline has passed. Both directions
// move together, so a child that fills one pipe while we wait on another cannot deadlock us;
// the deadline also bounds the wait for a grandchild that keeps a pipe open after its parent died.
void pump(std::array<Channel, 3>& channels, std::optional<Clock::time_point> deadline) {
  while (true) {
    std::array<pollfd, 3> fds{};
    nfds_t n = 0;
    std::array<Channel*, 3> who{};
    for (Channel& c : channels) {
      if (!c.fd) continue;
      fds[n] = pollfd{c.fd.get(), static_cast<short>(c.sink ? POLLIN : POLLOUT), 0};
      who[n++] = &c;
    }
    if (n == 0) return;
    int timeout = pollTimeout(deadline);
    int r = ::poll(fds.data(), n, timeout);
    if (r < 0 && errno != EINTR) return;
    for (nfds_t i = 0; i < n && r > 0; ++i) {
      if (fds[i].revents != 0) service(*who[i]);
    }
    if (timeout == 0) return;
  }
}

}  // namespace

base::Result<Outcome> run(const Command& command, std::optional<Clock::time_point> deadline,
                          const std::string& input) {
  auto child = spawn(command);
  if (!child) return std::unexpected<base::Error>(child.error());
  Outcome outcome;
  Watchdog dog(*child, deadline);
  std::array<Channel, 3> channels{
      Channel{std::move(child->in), nullptr, &input},
      Channel{std::move(child->out), &outcome.out, nullptr},
      Channel{std::move(child->err), &outcome.err, nullptr},
  };
  if (input.empty()) channels[0].fd.reset();
  for (Channel& c : channels) {
    if (c.fd) setNonBlocking(c.fd);
  }
  pump(channels, deadline);
  for (Channel& c : channels) c.fd.reset();
  outcome.exit = child->wait();
  // A child that ended by itself just before the watchdog fired was not killed by it.
  outcome.timedOut = dog.dismiss() && outcome.exit.signal == SIGKILL;
  return outcome;
}

}  // namespace proc
