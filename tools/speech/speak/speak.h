// `speak`: the text read from standard input spoken aloud or rendered into an audio file. This
// header holds the request, the portable choices every platform's synthesizer shares (voice
// language and fallback, rate clamps, word ranges in UTF-16, the word clock that releases words as
// playback reaches them, the file-mode buffer logic) and `startSpeaking`, which each platform's
// layer defines (speak_linux.cpp, speak_darwin.mm). Pure functions are safe from any thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "speech/exit_status.h"
#include "speech/speak/replace_file.h"

namespace murmelo {

struct SpeakRequest {
  std::string text;           // trimmed, never empty
  std::string voiceLanguage;  // "en-US"
  float rate = 0.5f;          // as given; clamped by the synthesizer's layer
  std::string outPath;        // "" speaks aloud
};

// Starts speaking on the platform's synthesizer and returns at once with the `Speaker` to keep
// alive; the outcome arrives as events from other threads, and those end the process.
std::shared_ptr<void> startSpeaking(SpeakRequest req);

// `localeId` without an encoding or modifier suffix and with every "_" replaced by "-": en_US and
// en_US.UTF-8 become en-US.
std::string voiceLanguage(std::string_view localeId);

// The platform's rate range: 0 to 1, 0.5 the normal speed.
inline constexpr float minimumRate = 0.0f;
inline constexpr float maximumRate = 1.0f;
inline constexpr float normalRate = 0.5f;

// At most `maximum`, then at least `minimum`; nan becomes the maximum.
float clampRate(float rate, float minimum = minimumRate, float maximum = maximumRate);

// A clamped rate on espeak-ng's words-per-minute scale: 0 the slowest (80), 0.5 the normal speed
// (175), 1 the fastest (450), linear on each half.
int wordsPerMinute(float clampedRate);

// A voice as the synthesizer lists it: its name to select it by and its languages ("en-us").
struct VoiceInfo {
  std::string name;
  std::vector<std::string> languages;
};

// The voice for `language` ("en-US"), else the one for "en-US", else none (the synthesizer's
// default). A voice matches its exact language (ignoring case), else one for the bare language
// ("de" for "de-DE").
std::optional<std::string> chooseVoice(std::string_view language,
                                       const std::vector<VoiceInfo>& voices);

struct TextRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// The words of a text as it is spoken, for the "word" events: maximal runs of characters that are
// not blanks (isBlank), control characters or layout controls (base::layoutControl). The
// synthesizer marks where it is in the text by 1-based code points, and its marks are loose: a
// mark may fall inside a word, on a blank, several times in one word or in no word at all
// (espeak-ng speaks "\x1b[31mred" as three words, marked inside one, and an emoji's name with a
// mark on the blank after it). Each mark is taken to the whole word it falls in, once.
class SpokenWords {
 public:
  explicit SpokenWords(std::string_view text);
  // The word that the mark at 1-based code point `position` falls in, as a UTF-16 range of the
  // text, when it comes after every word already given; none for a mark between words, outside
  // the text, or in a word given (or passed) already.
  std::optional<TextRange> at(std::int64_t position);

 private:
  struct Word {
    std::int64_t first, last;  // its 1-based code points
    TextRange range;
  };
  std::vector<Word> words_;
  std::size_t next_ = 0;  // the first word not yet given
};

// Words waiting to be heard, each at the frame of the audio where it begins. The playback layer
// asks which are due as its play position advances.
class WordClock {
 public:
  void add(std::int64_t frame, TextRange range) { marks_.push_back({frame, range}); }
  // The words whose frame the play position `playedFrames` has reached, in order, once each.
  std::vector<TextRange> due(std::int64_t playedFrames);
  bool empty() const { return marks_.empty(); }

 private:
  struct Mark {
    std::int64_t frame;
    TextRange range;
  };
  std::deque<Mark> marks_;
};

// What the file-mode buffer logic asks its caller to do after one buffer.
struct FileStep {
  bool started = false;           // emit {"type":"start"}
  std::string error;              // non-empty: fail with "failed" and this message
  std::optional<int> exitStatus;  // the speech ended: emit "done" with `frames`, then exit
  std::int64_t frames = 0;
};

// Carries out a step: "start", the write failure, or "done" with the frames and the exit.
void applyFileStep(const FileStep& step);

// File mode, for every platform: the file is created on the first buffer with that buffer's
// format, beside the path (FileReplacement), every buffer is written and counted, and the empty
// buffer at the end closes the file, moves it onto the path and ends the speech (status 1 when no
// frame was written; then no file is made). A failure removes what was written and leaves the
// path as it was. `Block` has `frames()`; `File` has `Result<> write(const Block&)` and
// `Result<> close()`, whose errors name the path they are given to show. Called from the
// synthesizer's thread, one buffer at a time.
template <class Block, class File>
class FileRender {
 public:
  // Makes the file at `writePath`; its messages name `shownPath`, the path the host gave.
  using Open = std::function<base::Result<std::unique_ptr<File>>(
      const std::string& writePath, const std::string& shownPath, const Block& first)>;

  FileRender(std::string path, Open open) : path_(std::move(path)), open_(std::move(open)) {}

  FileStep onBuffer(const Block& block) {
    FileStep step;
    if (block.frames() == 0) {
      if (file_) {
        auto closed = file_->close();
        file_.reset();
        if (!closed) return failed(std::move(step), closed.error());
        if (auto moved = replacement_->commit(); !moved)
          return failed(std::move(step), moved.error());
      }
      step.exitStatus = frames_ > 0 ? exitOk : exitFailure;
      step.frames = frames_;
      return step;
    }
    if (!file_) {
      replacement_.emplace(path_);
      auto made = open_(replacement_->writePath(), path_, block);
      if (!made) return failed(std::move(step), made.error());
      file_ = std::move(*made);
      step.started = true;
    }
    if (auto wrote = file_->write(block); !wrote) return failed(std::move(step), wrote.error());
    frames_ += block.frames();
    return step;
  }

 private:
  FileStep failed(FileStep step, const base::Error& e) {
    file_.reset();
    if (replacement_) replacement_->abandon();
    step.error = "Couldn't write the speech: " + e.message;
    return step;
  }

  std::string path_;
  Open open_;
  std::optional<FileReplacement> replacement_;
  std::unique_ptr<File> file_;
  std::int64_t frames_ = 0;
};

}  // namespace murmelo
