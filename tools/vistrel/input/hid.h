// Live drag: one long-running helper script per server run (hid_drag.py, embedded in the binary)
// holds an open touch stream to the simulator through fb-idb's Python client; every gesture
// event is written to its standard input as one line ("D x y", "M x y", "U x y").
//
// The script process and its input pipe live in the hub (`hidCmd`, `hidIn`) under `hidMu`; the
// functions named ...Locked expect the caller to hold it. Calls block while a line is written
// and, for the first event, while the script file is written and the script started; callable
// from any thread. A write to a script that has died fails with EPIPE only when the process
// ignores SIGPIPE, as vistrel does.
#pragma once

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

// The descriptor to write lines to (owned by the hub's `hidIn`), starting the script for `udid`
// first when none is in use. The caller holds `hub.hidMu`.
base::Result<int> ensureHidLocked(Hub& hub, const std::string& udid);

// Writes one whole line to the script, starting it when needed. On a failed write the script is
// stopped and the line is lost; the next call starts a fresh script.
base::Result<void> writeHid(Hub& hub, const std::string& udid, const std::string& line);

// Closes the script's input and kills and reaps the script. The caller holds `hub.hidMu`.
void stopHidLocked(Hub& hub);

// The live-drag branch of a gesture event: "down", "move" or "up" at whole device points,
// for the -udid device. Failures are logged; the event is then lost.
void hidTouch(Hub& hub, const std::string& action, long px, long py);

}  // namespace vistrel
