// idb's `ui describe-all`: the device's screen as an accessibility reader reports it, printed as
// idb prints it, one JSON array of elements (or, with --nested, the screen with the others as
// its children). Blocks on reading the device's folder.
#pragma once

#include <string>

#include "devsim/device.h"

namespace devsim {

// The JSON idb prints for these elements (screen.h), flat or nested.
std::string describeAllJson(const Device& d, const State& state, bool nested);

}  // namespace devsim
