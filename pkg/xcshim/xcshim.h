// The Xcode developer-directory shim. idb's companion needs SimulatorKit.framework in
// Developer/Library/PrivateFrameworks; some Xcode installations keep it only in
// Contents/SharedFrameworks. For those this library builds, once per installation, a mirror of the
// installation's Contents made of symbolic links under the user's cache directory, in which the
// framework is also found where idb looks, and hands out the mirror's Developer directory.
//
// DeveloperDir and RestartStaleCompanions do their work once per process (later and concurrent
// callers wait for the first computation and then see its result); every call may block while a
// child process (xcode-select, pgrep, ps, idb) runs or the tree is built. Callable from any thread.
// The mirror trees are left in the cache directory for later runs; nothing here owns them.
//
// DeveloperDir, Env, MissingSimulatorKit, RestartStaleCompanions and Build keep the upper camel
// case of the names vistrel knows the shim by; everything else here is lower camel case, as in the
// rest of the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace xcshim {

// The mirror's Developer directory, or empty when none is needed or none could be made. Decided
// on the first call from DEVELOPER_DIR (else `xcode-select -p`) and the cache root.
std::string DeveloperDir();

// The environment (the process's own when none is given) with every DEVELOPER_DIR entry replaced
// by one naming DeveloperDir(); unchanged when that is empty.
std::vector<std::string> Env(std::optional<std::vector<std::string>> env = std::nullopt);

// Whether idb's output says the companion found no SimulatorKit framework.
bool MissingSimulatorKit(std::string_view output);

// Stops, with `idb kill`, idb companions started without the mirror in their environment, so that
// the next idb command starts them afresh. Only the first call in a process does anything.
void RestartStaleCompanions(const std::string& idb);

// Builds (or finds) the mirror for the developer directory `dev` under `root` and returns its
// Developer directory; empty without a failure when `dev` needs no mirror or is not of the form
// .../Contents/Developer with Contents/SharedFrameworks/SimulatorKit.framework. A tree, or a root,
// that is not owned by the current user or is writable by group or others is never used.
base::Result<std::string> Build(const std::string& dev, const std::string& root);

// Creates `dst` (and its parents) and fills it with a symbolic link to every entry of `src` except
// `skip` and "SimulatorKit.framework". A missing `src` leaves `dst` empty.
base::Result<> linkAll(const std::string& src, const std::string& dst, const std::string& skip);

// Whether the path can be examined, following symbolic links.
using base::exists;

// The pieces DeveloperDir, Env and RestartStaleCompanions are made of, with their inputs given
// explicitly rather than decided once per process.

// The root of the mirrors: the user's cache directory (home/Library/Caches on macOS;
// $XDG_CACHE_HOME, else home/.cache, elsewhere), or TMPDIR, or "/tmp", followed by
// "halvex"/"xcode-shim" (the product's cache folder, docs/ARCHITECTURE.md).
std::string cacheRoot();

// The 12 lowercase hexadecimal digits naming the mirror of an installation's Contents directory.
std::string keyFor(const std::string& keyText);

// `env` without its DEVELOPER_DIR entries, followed by DEVELOPER_DIR=dev; unchanged for empty dev.
std::vector<std::string> withDeveloperDir(std::vector<std::string> env, const std::string& dev);

// What the first call of DeveloperDir computes.
std::string computeDeveloperDir();

// RestartStaleCompanions' work for the given idb and mirror.
void restartStale(const std::string& idb, const std::string& dev);

}  // namespace xcshim
