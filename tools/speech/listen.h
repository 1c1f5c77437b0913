// The `listen` subcommand: one listening session from the process-wide options (options.h), with
// the recognition engine chosen for it. Main thread.
#pragma once

#include "speech/engine.h"

namespace murmelo {

// Sets the session up from "--file", "--silence", "--wait" and "--max" (the end-of-speech clock
// starts here), keeps it in `keep`, starts it and serves the main queue; the session ends the
// process itself. The microphone permission has been checked before it is called. Returns only
// to give main an exit status.
int runListen();

// The engine for this session: the scripted engine when MURMELO_SCRIPTED_ENGINE names a script,
// else the platform's recognition engine, on the platform's recognition made for this session.
Engine chooseEngine();

}  // namespace murmelo
