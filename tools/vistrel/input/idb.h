// The idb runner and the device facts learnt through it: finding idb, the environment every idb
// process (and the live-drag script) gets, running idb commands with one recovery for a missing
// SimulatorKit, and the device's size in points and its name. Calls block while the child runs;
// callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "proc/proc.h"

namespace vistrel {

struct IdbLookup {
  std::string path;  // the resolved path; the given value when not found
  bool found = false;
};

IdbLookup resolveIdb(const std::string& bin);

// The server's environment with PATH extended by the usual install folders and DEVELOPER_DIR
// replaced by the Xcode shim when there is one. Built afresh for every call.
std::vector<std::string> idbEnv();

// idbEnv's PATH step alone, for a given environment and home directory (empty when unknown):
// every PATH entry gets the install folders in front; a missing PATH is added.
std::vector<std::string> extendPath(std::vector<std::string> env, const std::string& home);

// A prepared, unstarted idb command: the resolved idb, the arguments, idbEnv plus IDB_UDID.
struct IdbCommand {
  proc::Command command;
  std::optional<proc::Clock::time_point> deadline;
};
IdbCommand idbCmd(std::optional<proc::Clock::time_point> deadline,
                  const std::vector<std::string>& args);

struct IdbResult {
  std::string output;                  // standard output and error together (idbRead: output alone)
  std::string errors;                  // idbRead only: standard error
  std::optional<base::Error> failure;  // could not start, non-zero exit, or killed at the deadline
};
IdbResult idbRun(std::optional<proc::Clock::time_point> deadline,
                 const std::vector<std::string>& args);

// idbRun for a command whose standard output is data (`ui describe-all`): the output and the
// errors come apart, so that a warning on standard error cannot spoil what is read.
IdbResult idbRead(std::optional<proc::Clock::time_point> deadline,
                  const std::vector<std::string>& args);

// The screen's width and height in points; 393 × 852 when idb cannot tell.
std::pair<int, int> devicePoints(const std::string& udid);

// The screen's width and height in pixels, as `idb describe --json` reports them; none when idb
// cannot tell (also when its answer is not in by the deadline, if one is given).
std::optional<std::pair<int, int>> devicePixels(
    const std::string& udid, std::optional<proc::Clock::time_point> deadline = std::nullopt);

// The device's name from simctl's device list, or empty (also when the list is not in by the
// deadline, if one is given).
std::string deviceNameFor(const std::string& udid,
                          std::optional<proc::Clock::time_point> deadline = std::nullopt);

}  // namespace vistrel
