// The user's cache directory, where the shim keeps its mirrors for later runs: each system names
// its own. Reads the environment only; safe from any thread that does not change it.
#pragma once

#include <string>

namespace xcshim {

// The user's cache directory (cache_dir_darwin.cpp, cache_dir_linux.cpp); empty when unknown.
std::string userCacheDir();

}  // namespace xcshim
