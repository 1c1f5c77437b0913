// The `listen` subcommand. For the listening session's author: this header and listen_stub.cpp
// stand in until the session lands; replace both (the build takes listen.cpp when it exists and
// the stub otherwise) and keep the declaration.
#pragma once

namespace murmelo {

// Runs one listening session from the process-wide options (options.h): sets it up, keeps it in
// `keep` and serves the main queue; it ends the process itself. The microphone permission has
// been checked before it is called. Returns only to give main an exit status.
int runListen();

}  // namespace murmelo
