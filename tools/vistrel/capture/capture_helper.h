// The capture-helper backend: runs the window-capture helper (lenstrap) as a child, reads the
// length-prefixed JPEG records it writes to its standard output, encodes the newest one with the
// current quality setting and publishes it to the hub.
//
// captureSCK is called once by start-up and blocks it for at most 6 seconds. It leaves behind
// three detached threads that live on with the process: the reader, which hands records on for
// as long as the stream stays well formed and open; the encoder, which encodes and publishes the
// newest record each time it is free (a record it has not taken when the next arrives is
// skipped), and ends after the reader; and the waiter, which reaps the child. The hub must outlive
// them (start-up's hub lives for the process).
#pragma once

#include <string>

#include "vistrel/hub/hub.h"

namespace vistrel {

// Starts `helperPath --device <deviceName> --fps <fps> --quality 85` with standard input from
// the null device and standard error shared with the server's. True when the helper's first
// frame was published within 6 seconds; false when it could not be started, ended first, or was
// killed at the 6 seconds.
bool captureSCK(Hub& hub, const std::string& helperPath, const std::string& deviceName, int fps);

// Kills the helper if one is running: the server is stopping. Callable from any thread.
void stopCaptureHelper();

}  // namespace vistrel
