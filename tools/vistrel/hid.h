// Live drag: one long-running helper script per server run holds an open touch stream to the
// simulator; every gesture event is written to it as one line. Calls block while a line is
// written (and, for the first event, while the script starts); callable from any thread.
#pragma once

#include <string>

#include "hub.h"

// fb-idb's interpreter and idb_companion are both installed; evaluated afresh for every call.
bool hidAvailable();

// The live-drag branch of a gesture event: "down", "move" or "up" at whole device points.
// Failures are logged; the event is then lost.
void hidTouch(Hub& hub, const std::string& action, long px, long py);
