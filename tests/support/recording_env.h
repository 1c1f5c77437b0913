// RecordingEnv, a CaptureEnv (capture/capturer.h) for lenstrap's unit tests: it records log lines
// and exit statuses instead of ending the process, gives a clock the test moves, and hands a
// file that takes the frame records. Test code only; the lists are guarded, as the capture's
// threads log and exit while the test reads them.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capturer.h"

namespace lenstrap::testing {

struct RecordingEnv {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<int> exits;
  CaptureEnv::Clock::time_point clock{std::chrono::seconds(1000)};
  // A file rather than a pipe, so a test can write more than a pipe holds without a reader.
  std::FILE* file = std::tmpfile();
  CaptureEnv env;

  RecordingEnv() {
    if (!file) throw std::runtime_error("tmpfile");
    env.out = ::fileno(file);
    env.log = [this](std::string_view l) {
      std::lock_guard lock(mu);
      lines.emplace_back(l);
    };
    env.exit = [this](int status) {
      std::lock_guard lock(mu);
      exits.push_back(status);
    };
    env.now = [this] { return clock; };
  }
  ~RecordingEnv() { std::fclose(file); }
  std::vector<std::string> logged() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::vector<int> exited() {
    std::lock_guard lock(mu);
    return exits;
  }
  // Everything written to the output since the last call.
  std::string output() {
    int fd = ::fileno(file);
    std::string all;
    char buf[65536];
    for (off_t at = 0;;) {
      ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n <= 0) break;
      all.append(buf, n);
      at += n;
    }
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) throw std::runtime_error("reset");
    return all;
  }
};

}  // namespace lenstrap::testing
