// The programs devsim stands in for, one entry point each. main() picks one by the name the
// binary was called as (a symbolic link named "xcrun", "simctl", "idb" or "idb_companion") or
// by its first argument ("devsim idb ui tap 1 2"). Each takes the
// arguments after the program name and returns the process's exit status.
#pragma once

#include <string>
#include <vector>

namespace devsim {

using Args = std::vector<std::string>;

int xcrunMain(const std::string& argv0, const Args& args);
int simctlMain(const Args& args);
int idbMain(const Args& args);
int companionMain(const Args& args);
// devsim's own commands: create, boot, set, state, reset.
int bootMain(const Args& args);
int createMain(const Args& args);
int setMain(const Args& args);
int stateMain(const Args& args);
int resetMain(const Args& args);

}  // namespace devsim
