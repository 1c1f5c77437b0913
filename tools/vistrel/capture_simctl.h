// The screenshot capture backend: a pool of worker threads, each taking JPEG screenshots of the
// device with simctl into its own file in the run's private folder, encoding each shot with the
// current preset and publishing it to the hub. Together the workers pace themselves to the
// preset's frame rate; a nudge from the input endpoint cuts a worker's pause short.
#pragma once

#include <string>
#include <vector>

#include "hub.h"
#include "proc.h"

// The absolute path that `xcrun -f simctl` prints, when it names an existing file; else empty.
// Called once by start-up.
std::string resolveSimctl(const std::string& xcrun);

// simctl with the arguments: the resolved path when start-up found one, else `<xcrun> simctl`.
// Output is discarded.
proc::Command simctlCmd(std::vector<std::string> args);

// Starts max(-workers, 1) worker threads and returns at once. The workers run for the life of
// the process.
void capture(Hub& hub);

// One worker; never returns. A cycle whose run folder cannot be made is a failed one.
void captureWorker(Hub& hub, int index, int count);

// Kills the screenshots in progress and lets no worker start another: the server is stopping.
void stopScreenshots();
