// The run's private folder: one directory per server run, created on first use under TMPDIR (or
// "/tmp" when TMPDIR is empty) with a unique name and mode 0700, so that no other local user can
// plant a link or a file where vistrel writes its screenshots and its live-drag script.
// Thread-safe; the first call creates the folder, later calls return the same result.
#pragma once

#include <string>

#include "error.h"

Result<std::string> runDir();

// TMPDIR, or "/tmp" when it is empty or unset.
std::string tempRoot();
