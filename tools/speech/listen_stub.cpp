// For the listening session's author: replace this stand-in with listen.cpp (the build then drops
// it). Until then no engine exists, and listening fails the way it does without a recognizer.
#include "events.h"
#include "listen.h"

namespace murmelo {

int runListen() { fail("unavailable", "Speech recognition isn't available on this Mac right now."); }

}  // namespace murmelo
