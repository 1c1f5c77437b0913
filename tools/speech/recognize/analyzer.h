// The analyzer recognition engine: the on-device transcriber with its asset step, the audio
// converted to the analyzer's own format through an unbounded input queue, and the stream of
// volatile and final results turned into the session's running transcript. The platform's
// operations are behind AnalyzerPlatform (PocketSphinx here, the Speech framework on macOS).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "speech/engine.h"
#include "speech/recognize/channel.h"
#include "speech/transcript.h"

namespace murmelo {

using AnalyzerInput = Channel<PcmRef>;

// A running analyzer with its one transcriber. The engine calls `start` once, `nextResult` from
// its results job, and one of the finish calls from its finish job; each may block.
class Analysis {
 public:
  virtual ~Analysis() = default;
  // Starts consuming `input` until it is closed.
  virtual base::Result<> start(std::shared_ptr<AnalyzerInput> input) = 0;
  // The next result in order (a stretch of the transcript), nothing when the results have ended,
  // or the failure that ended them. Blocks until one of these is known.
  virtual base::Result<std::optional<RecognitionResult>> nextResult() = 0;
  // Works through the rest of the input (already closed), delivers its last results as final
  // ones and ends the results. Blocks.
  virtual base::Result<> finalizeThroughEndOfInput() = 0;
  // Stops at once and ends the results.
  virtual void cancelAndFinishNow() = 0;
};

class AnalyzerPlatform {
 public:
  virtual ~AnalyzerPlatform() = default;
  // The supported locale equivalent to `locale`, or nothing.
  virtual std::optional<std::string> supportedLocale(const std::string& locale) = 0;
  // Whether the transcriber's assets must be installed first (an installation request exists).
  virtual base::Result<bool> needsInstallation(const std::string& locale) = 0;
  // Downloads and installs the assets. Blocks.
  virtual base::Result<> install(const std::string& locale) = 0;
  // The best audio format for the transcriber, or nothing.
  virtual std::optional<PcmFormat> bestFormat(const std::string& locale) = 0;
  // A converter into `format`: a buffer in that format, or nothing when one cannot be converted.
  virtual std::function<PcmRef(const PcmRef&)> converter(const PcmFormat& format) = 0;
  // The analyzer with its transcriber (volatile results reported) for `locale`.
  virtual std::unique_ptr<Analysis> analysis(const std::string& locale,
                                             const PcmFormat& format) = 0;

  // The "unavailable" messages, in the platform's own words: the assets could not be looked up
  // or installed, for `reason`; the transcriber takes no audio format.
  virtual std::string notReadyMessage(const std::string& reason) = 0;
  virtual std::string noFormatMessage() = 0;
};

// The progress event's text while the assets are installed.
inline constexpr std::string_view kGettingReady = "Getting speech recognition ready\u2026";

// What the engine calls outside the session: the legacy engine's set-up for a locale the
// transcriber does not support (posted to the main thread), and the progress event (any thread).
struct AnalyzerHooks {
  std::function<void()> startLegacy;
  std::function<void(std::string_view text)> progress;
};

// Sets the engine up and starts it; returns once the audio is flowing, after handing the session
// to the legacy engine when the locale is not supported, or through `session.exitWithError`. Runs
// as background work (it blocks on the platform): from there it calls only what EngineSession
// allows from any thread, and posts everything else to the main thread.
void startAnalyzer(EngineSession& session, AnalyzerPlatform& platform, const AnalyzerHooks& hooks);

}  // namespace murmelo
