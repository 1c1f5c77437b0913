// The run's private folder: one directory per server run, created under TMPDIR (or "/tmp" when
// TMPDIR is empty) with a unique name and mode 0700, so that no other local user can plant a link
// or a file where vistrel writes its screenshots and its live-drag script.
// Thread-safe. The first call that succeeds creates the folder and later calls return it; a call
// that fails is not remembered, so the next use tries again. removeRunDir ends its life.
#pragma once

#include <string>

#include "base/error.h"

namespace vistrel {

base::Result<std::string> runDir();

// Removes the folder with everything in it, if it was made, and makes every later runDir() fail:
// a worker still running while the server stops must not make a new one.
void removeRunDir();

// TMPDIR, or "/tmp" when it is empty or unset.
std::string tempRoot();

}  // namespace vistrel
