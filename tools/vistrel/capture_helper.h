// The capture-helper backend: runs the window-capture helper (lenstrap) as a child, reads the
// length-prefixed JPEG records it writes to its standard output, encodes each one with the
// current quality setting and publishes it to the hub.
//
// captureSCK is called once by start-up and blocks it for at most 6 seconds. It leaves behind two
// detached threads that live on with the process: the reader, which publishes for as long as the
// stream stays well formed and open, and the waiter, which reaps the child. The hub must outlive
// them (start-up's hub lives for the process).
#pragma once

#include <string>

#include "hub.h"

// Starts `helperPath --device <deviceName> --fps <fps> --quality 85` with standard input from
// the null device and standard error shared with the server's. True when the helper's first
// frame was published within 6 seconds; false when it could not be started, ended first, or was
// killed at the 6 seconds.
bool captureSCK(Hub& hub, const std::string& helperPath, const std::string& deviceName, int fps);

// Kills the helper if one is running: the server is stopping. Callable from any thread.
void stopCaptureHelper();
