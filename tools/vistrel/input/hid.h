// Live drag: one long-running helper script per server run (hid_drag.py, embedded in the binary)
// holds an open touch stream to the simulator through fb-idb's Python client; every gesture
// event is written to its standard input as one line ("D x y", "M x y", "U x y").
//
// The script process, its input pipe and the gesture it plays live in the hub (`hidCmd`, `hidIn`,
// `hidGesture`) under `hidMu`; the functions named ...Locked expect the caller to hold it. Calls
// block while a line is written (at most kHidWriteDeadline) and, for the first event, while the
// script file is written and the script started; callable from any thread. A write to a script
// that has died fails with EPIPE only when the process ignores SIGPIPE, as vistrel does.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "vistrel/hub/hub.h"

namespace vistrel {

// fb-idb's interpreter, home/.local/pipx/venvs/fb-idb/bin/python, when it exists; else empty
// (also when the home directory, $HOME or the password database, is unknown).
std::string hidPythonBin();

// idb_companion: /opt/homebrew/bin, then /usr/local/bin, then the server's PATH; else empty.
std::string companionBin();

// fb-idb's interpreter and idb_companion are both installed; evaluated afresh for every call.
bool hidAvailable();

// Writes the script text to `path`, creating it with mode 0644 or truncating it; a symbolic link
// at `path` is refused, never followed.
base::Result<void> writeScriptFile(const std::string& path);

// The script's path, "vistrel-idb-hid.py" in the run's private folder. The file is written by
// the first successful call of the run; later calls return the path without looking at it.
base::Result<std::string> writeHidScript();

// How long a line may wait for the script to take it. A script that reads keeps its pipe (64
// KiB, thousands of lines) near empty, so one that leaves a line waiting this long has stopped.
inline constexpr std::chrono::milliseconds kHidWriteDeadline{250};

// The descriptor to write lines to (owned by the hub's `hidIn`, non-blocking), starting the
// script for `udid` first when none is in use. The caller holds `hub.hidMu`.
base::Result<int> ensureHidLocked(Hub& hub, const std::string& udid);

// Writes one whole line to the script, starting it when needed; waits at most kHidWriteDeadline.
// On a failed write the script is stopped and the line is lost; the next call starts a fresh
// script. A line that the script does not take in time is dropped and the script marked stuck
// (`hub.hidStuck`): hidTouch then drops every line until the next press, which ends the stuck
// script and starts a fresh one. The caller holds `hub.hidMu`.
base::Result<void> writeHidLocked(Hub& hub, const std::string& udid, const std::string& line);

// Closes the script's input and kills and reaps the script. The caller holds `hub.hidMu`.
void stopHidLocked(Hub& hub);

// The live-drag branch of a gesture event: "down", "move" or "up" at whole device points, for
// the -udid device, numbered `seq` when the client numbers its events. Events that gesture.h's
// rules leave out are dropped; a press pressed for `hub.heldLift` without an event is lifted
// where it was by the hub's held-finger watcher, which the first press starts. Failures are
// logged; the event is then lost. Waits on the script at most kHidWriteDeadline.
void hidTouch(Hub& hub, const std::string& action, long px, long py,
              std::optional<double> seq = std::nullopt);

}  // namespace vistrel
