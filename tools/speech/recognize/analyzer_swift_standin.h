// A stand-in of the analyzer's Swift layer for the unit tests, where no Swift exists: the C
// boundary of analyzer_boundary_darwin.h written in C++, replaying a script of answers, results
// and failures. As the Swift layer does, it answers each asynchronous call from a thread of its
// own, delivers an analysis's results from one thread, takes pushed buffers on another, and
// calls the release functions from wherever it lets go. Test code only: one SwiftStandIn at a
// time serves the boundary, from its construction to its destruction.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/recognize/analyzer_boundary_darwin.h"

namespace murmelo {

// One thing the results bring: a result, or the failure that ends them.
struct SwiftStep {
  std::string text;
  bool isFinal = false;
  std::optional<std::string> failure;
};

inline SwiftStep volatileResult(std::string text) { return {std::move(text), false, {}}; }
inline SwiftStep finalResult(std::string text) { return {std::move(text), true, {}}; }
inline SwiftStep resultsFail(std::string why) { return {{}, false, std::move(why)}; }

struct SwiftScript {
  bool available = true;
  // The supported locale the transcriber names for each locale it serves.
  std::map<std::string, std::string> locales{{"en_US", "en_US"}};
  bool assetsMissing = false;
  std::optional<std::string> requestFailure{}, installFailure{}, startFailure{}, finalizeFailure{};
  std::optional<murmelo_audio_format> format =
      murmelo_audio_format{16000, 1, MURMELO_SAMPLES_INT16, true};
  // Delivered once the analyzer has started, in order.
  std::vector<SwiftStep> results{};
  // What finalizing brings out as final results, before the end.
  std::vector<std::string> finals{};
  // A failed finalize, and a cancel, end the results with a failure too, as an analyzer's error
  // ends its modules' results.
  bool endingFailsResults = false;
  // The analyzer takes no pushed buffer until `SwiftStandIn::letInputThrough`.
  bool holdsInput = false;
};

// What the stand-in saw. Read it under `mu`.
struct SwiftRecord {
  struct Pushed {
    const void* samples;
    uint32_t frames;
  };
  std::mutex mu;
  std::vector<std::string> calls;  // the boundary's functions, by name, in order
  std::string createdLocale;
  std::optional<murmelo_audio_format> createdFormat;
  std::vector<Pushed> pushed;
  std::size_t taken = 0, samplesReleased = 0;
  bool inputClosed = false, contextReleased = false;

  bool called(const std::string& name);
};

class SwiftStandIn {
 public:
  explicit SwiftStandIn(SwiftScript script);
  ~SwiftStandIn();
  SwiftStandIn(const SwiftStandIn&) = delete;
  SwiftStandIn& operator=(const SwiftStandIn&) = delete;

  // From now on the analyzer takes what is pushed.
  void letInputThrough();

  const SwiftScript script;
  const std::shared_ptr<SwiftRecord> record = std::make_shared<SwiftRecord>();
};

}  // namespace murmelo
