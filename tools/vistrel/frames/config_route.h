// The /config route: reads and changes the server-wide quality setting (presets.h). Plain route;
// any I/O thread.
#pragma once

#include "vistrel/http/http.h"

namespace vistrel {

// Applies preset, fps, w and q from the query and replies with the result as
// {"fps":..,"idb":..,"q":..,"w":..} and a newline. A request with parameters changes what every
// viewer gets, so one from another site is refused with 403; without parameters it only reads.
Reply configHandler(const HttpRequest& req);

}  // namespace vistrel
