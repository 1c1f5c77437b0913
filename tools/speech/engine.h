// The contract between a listening session and a recognition engine. An engine is started once,
// on the main thread, by the session after the standard-input watcher runs; it may do its set-up
// as background work. Once set up it installs its two actions, then calls `feed`; it reports the
// running transcript through `update` and its last result through `done`. Four calls on
// EngineSession may come from any thread, as the analyzer's set-up thread makes them: `locale`
// and `readsFile`, which are fixed when the session is made; `exitWithError`, which ends the
// process under the event writer's lock; and `post`. Every other call belongs to the main thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "speech/audio/pcm.h"

namespace murmelo {

class EngineSession {
 public:
  virtual ~EngineSession() = default;

  // The recognition locale identifier ("en_US"). Any thread.
  virtual const std::string& locale() const = 0;
  // True once the end of input has been asked for ("stop", the end-of-speech rule, a file's end).
  virtual bool finishing() const = 0;
  // True when the audio comes from a file: it is read as fast as the engine takes it, so the
  // each callback may wait until the engine has room (kPacedBuffers queued), which bounds memory
  // whatever the file's length. Microphone audio never waits. Any thread.
  virtual bool readsFile() const = 0;

  // Tells the engine that no more audio comes: it delivers its last results and calls `done`.
  // When the session was asked to finish before the engine was ready, the action runs as soon as
  // the engine calls `feed`.
  virtual void setFinishInput(std::function<void()> action) = 0;
  // Stops recognition at once, with no result.
  virtual void setCancelAll(std::function<void()> action) = 0;

  // The whole running transcript; writes a "partial" event when it changed.
  virtual void update(const std::string& transcript) = 0;
  // Starts the audio: `each` gets every buffer, on the capture thread (microphone) or on the
  // file's reader thread (then the session finishes).
  virtual void feed(EachBuffer each) = 0;
  // Writes the final transcript (or "no-speech" when it is blank) and ends the process.
  [[noreturn]] virtual void done(const std::string& text) = 0;
  // Writes an "error" event with `code` and `message`, then "end", and ends the process. Any
  // thread.
  [[noreturn]] virtual void exitWithError(const std::string& code, const std::string& message) = 0;

  // Queues `work` on the main thread; safe from any thread.
  virtual void post(std::function<void()> work) = 0;
};

// How many buffers of a file's audio an engine holds before its each callback waits.
inline constexpr std::size_t kPacedBuffers = 16;

// Starts an engine for `session`; called once on the main thread. The session outlives it.
using Engine = std::function<void(EngineSession& session)>;

}  // namespace murmelo
