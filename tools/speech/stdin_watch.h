// The standard-input watcher of a listening session: a detached thread of its own that reads the
// host's control words one line at a time. It touches no session state: it only hands each word,
// and the end of input, to the callbacks, which queue the work on the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>

#include "speech/listener_text.h"

namespace murmelo {

// The longest control line looked at; a longer one is read through and ignored.
inline constexpr std::size_t kMaxControlLine = 4096;

// Calls `onWord` for every "stop" and "abort" line of `in`, in order, then `onEnd` once at the
// end of input. Blocks on `in`.
void watchLines(std::istream& in, const std::function<void(ControlWord)>& onWord,
                const std::function<void()>& onEnd);

// Runs watchLines on standard input on a detached thread; returns at once.
void watchStdin(std::function<void(ControlWord)> onWord, std::function<void()> onEnd);

}  // namespace murmelo
