// How murmelo's process ends once it has written its last events: the event writer keeps its lock
// from the last lines on (EventWriter::emitLast), so no line can follow them, and the process ends
// at once with _Exit. Not exit: other threads (audio, synthesis, recognition) are still running,
// and static destructors must not pull their objects away from under them. Safe from any thread;
// nothing here returns.
#pragma once

#include <initializer_list>
#include <string_view>

#include "speech/events.h"

namespace murmelo {

// Writes the events in `last`, then ends the process with `status`.
[[noreturn]] void exitAfter(std::initializer_list<Event> last, int status);

// Writes the event and ends the process with `status`: for "done" and the status record.
[[noreturn]] void emitAndExit(const Event& event, int status);

// Writes {"type":"error","code":code,"message":message} and {"type":"end"}, then exits: 0 for
// "no-speech", else 1.
[[noreturn]] void exitWithError(std::string_view code, std::string_view message);

// Ends the process with `status`, after any line being written; for paths that have already
// written their last event.
[[noreturn]] void exitProcess(int status);

}  // namespace murmelo
