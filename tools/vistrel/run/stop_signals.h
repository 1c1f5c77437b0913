// Stopping on SIGINT and SIGTERM: a user's Ctrl-C, or a service manager's stop, ends the capture
// children and the live-drag script, removes the run's private folder and ends the process by
// that same signal, so nothing of the run is left behind and the parent sees how it ended.
//
// blockStopSignals must be the first call in main, before any thread exists, so that every
// thread inherits the mask and only the watcher's sigwait receives the two signals (children
// start with an empty mask, see pkg/proc). The watcher is a thread of its own for the life of
// the process.
#pragma once

#include "vistrel/hub/hub.h"

namespace vistrel {

// Blocks SIGINT and SIGTERM in the calling thread and every thread it starts from now on.
void blockStopSignals();

// Starts the watcher. Until watchHub is called, a stop has no live-drag script to end.
void startStopWatcher();

// The hub whose live-drag script a stop ends; it must live for the rest of the process.
void watchHub(Hub& hub);

}  // namespace vistrel
