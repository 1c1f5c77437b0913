// The `Speaker` on Linux: espeak-ng renders the text on a thread of the Speaker's own; aloud, the
// audio goes to ALSA and each word is reported when the play position reaches it; with "--out" the
// audio goes into a libsndfile file. The thread ends the process with the last event.
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "speech/deadline.h"
#include "speech/events.h"
#include "speech/exit_status.h"
#include "speech/process_exit.h"
#include "speech/speak/playback_alsa.h"
#include "speech/speak/speak.h"
#include "speech/speak/speech_file.h"
#include "speech/speak/synth_espeak.h"

namespace murmelo {
namespace {

struct Pcm {
  const std::int16_t* samples;
  std::int64_t count;
  std::int64_t frames() const { return count; }
};

struct PcmFile {
  std::unique_ptr<SpeechFile> file;
  base::Result<> write(const Pcm& b) { return file->write(b.samples, b.count); }
  base::Result<> close() { return file->close(); }
};

class Speaker {
 public:
  explicit Speaker(SpeakRequest req) : req_(std::move(req)) {}

  void start() {
    // espeak-ng makes its sound device even for synthesis into memory, and libpcaudio connects to
    // the sound server to see whether one runs, which waits up to libpulse's 30 seconds on a
    // server that stopped. A file needs no sound device, so the server is hidden from it (here,
    // before any other thread runs, since the environment is the process's).
    if (!req_.outPath.empty())
      ::setenv("PULSE_SERVER", "unix:/nonexistent/murmelo-renders-a-file", 1);
    std::thread([this] { run(); }).detach();
  }

 private:
  // The synthesizer, which speaking aloud waits for at most kSoundAnswerLimit: its start talks to
  // the sound server.
  base::Result<std::unique_ptr<EspeakSynth>> startSynth(bool aloud) {
    if (!aloud) return EspeakSynth::create();
    using Made = base::Result<std::unique_ptr<EspeakSynth>>;
    auto made = withDeadline<std::shared_ptr<Made>>(
        kSoundAnswerLimit, [] { return std::make_shared<Made>(EspeakSynth::create()); });
    if (!made)
      return base::fail("the sound system did not answer within " +
                        std::to_string(kSoundAnswerLimit.count()) + " seconds");
    return std::move(**made);
  }

  void run() {
    const bool aloud = req_.outPath.empty();
    std::string_view failure = aloud ? "Couldn't play the speech: " : "Couldn't write the speech: ";
    auto synth = startSynth(aloud);
    if (!synth) exitWithError("failed", std::string(failure) + synth.error().message);
    if (auto voice = chooseVoice(req_.voiceLanguage, (*synth)->voices()))
      (void)(*synth)->setVoice(*voice);
    (void)(*synth)->setWordsPerMinute(wordsPerMinute(clampRate(req_.rate)));
    auto ended = aloud ? speakAloud(**synth) : renderFile(**synth);
    exitWithError("failed", std::string(failure) +
                                (ended ? "the synthesizer stopped early" : ended.error().message));
  }

  // Both modes end the process when the speech is done; they return only when something failed.
  base::Result<> speakAloud(EspeakSynth& synth) {
    auto playback = Playback::open(synth.sampleRate());
    if (!playback) return std::unexpected(playback.error());
    Playback& out = **playback;
    WordClock clock;
    SpokenWords words(req_.text);
    bool started = false;
    auto release = [&](std::int64_t played) {
      for (TextRange r : clock.due(played))
        emit({{"type", "word"}, {"start", r.start}, {"length", r.length}});
    };
    base::Result<> written;
    auto rendered = synth.synthesize(
        req_.text, [&](const std::int16_t* s, int frames, const std::vector<WordMark>& marks) {
          for (const auto& mark : marks)
            if (auto word = words.at(mark.textPosition)) clock.add(mark.frame, *word);
          // Written a period at a time, so that each word is released close to when it is heard.
          for (std::int64_t at = 0; at < frames;) {
            std::int64_t n = std::min<std::int64_t>(out.periodFrames(), frames - at);
            written = out.write(s + at, n);
            if (!written) return false;
            at += n;
            if (!started) emit({{"type", "start"}});
            started = true;
            release(out.playedFrames());
          }
          return true;
        });
    if (!written) return written;
    if (!rendered) return rendered;
    out.startIfIdle();
    // Sound servers hold back the last part of a buffer until more comes or the stream drains, so
    // the play position stops short of the end; silence after the speech carries it through the
    // remaining words. Two seconds of it bound the wait on a device that stopped playing.
    const std::int64_t speechEnd = out.writtenFrames();
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(out.periodFrames()), 0);
    for (std::int64_t padded = 0; out.playedFrames() < speechEnd && padded < 2 * synth.sampleRate();
         padded += out.periodFrames()) {
      if (auto w = out.write(silence.data(), out.periodFrames()); !w) return w;
      release(out.playedFrames());
    }
    release(std::numeric_limits<std::int64_t>::max());  // a word past the last audio
    if (auto drained = out.drain(); !drained) return drained;
    if (!started) emit({{"type", "start"}});
    emitAndExit({{"type", "done"}}, exitOk);
  }

  base::Result<> renderFile(EspeakSynth& synth) {
    FileRender<Pcm, PcmFile> render(req_.outPath,
                                    [&](const std::string& path, const std::string& shown,
                                        const Pcm&) -> base::Result<std::unique_ptr<PcmFile>> {
                                      auto f = SpeechFile::create(path, synth.sampleRate(),
                                                                  SpeechFile::kSizeLimit, shown);
                                      if (!f) return std::unexpected(f.error());
                                      return std::make_unique<PcmFile>(PcmFile{std::move(*f)});
                                    });
    auto handle = [&](Pcm block) { applyFileStep(render.onBuffer(block)); };
    auto rendered = synth.synthesize(
        req_.text, [&](const std::int16_t* s, int frames, const std::vector<WordMark>&) {
          if (frames > 0) handle({s, frames});
          return true;
        });
    if (!rendered) return rendered;
    handle({nullptr, 0});  // the end of the speech, which ends the process
    return {};
  }

  SpeakRequest req_;
};

}  // namespace

std::shared_ptr<void> startSpeaking(SpeakRequest req) {
  auto speaker = std::make_shared<Speaker>(std::move(req));
  speaker->start();
  return speaker;
}

}  // namespace murmelo
