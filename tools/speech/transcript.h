// A recognizer's results and the running transcript they make, for both engines and the session:
// `RecognitionResult` is one result, `RunningTranscript` joins the final results and the latest
// volatile one, `ChangeFilter` lets a text through only when it is not the one before, and
// `WholeTranscript` is the two together, as the legacy task reports. Plain values; one thread at
// a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murmelo {

// One result of a recognizer. A volatile one stands for the audio since the last final one and
// is replaced by the next; a final one fixes that audio's text and is not repeated. What the text
// covers is the engine's: a stretch of the transcript, carrying its own leading space (the
// analyzer's results, the decoder's stretches), or the whole transcript so far (the legacy task's).
struct RecognitionResult {
  std::string text;
  bool isFinal = false;
  friend bool operator==(const RecognitionResult&, const RecognitionResult&) = default;
};

// The transcript of results that are stretches: the final ones joined in order, then the latest
// volatile one.
class RunningTranscript {
 public:
  // Takes `result` in; returns the whole running transcript with it.
  std::string add(const RecognitionResult& result);
  // The final results so far, without the volatile tail.
  const std::string& finals() const { return finals_; }

 private:
  std::string finals_;
};

// The last text let through, which the next one is held against (at first "").
class ChangeFilter {
 public:
  // Whether `text` differs from the last text let through; if so, it is the last one from now on.
  bool changed(std::string_view text);
  // The next text is held against "" again.
  void reset() { last_.clear(); }

 private:
  std::string last_;
};

// What a task that reports the whole transcript so far (the legacy engine's) makes of results
// that are stretches: the running transcript, let through only when it changed, and the final
// text at the end.
class WholeTranscript {
 public:
  // The whole running transcript with `piece` in, when it differs from the last one let through.
  std::optional<std::string> add(const RecognitionResult& piece);
  // The final results joined: a volatile guess shown for a stretch whose final result came out
  // empty is not promoted.
  const std::string& final() const { return running_.finals(); }

 private:
  RunningTranscript running_;
  ChangeFilter shown_;
};

}  // namespace murmelo
