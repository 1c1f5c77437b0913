#include "hid.h"

bool hidAvailable() { return false; }

void hidTouch(Hub&, const std::string&, long, long) {}
