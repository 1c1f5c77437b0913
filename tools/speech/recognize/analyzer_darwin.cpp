// The analyzer engine's platform on macOS: AnalyzerPlatform and Analysis over the C boundary of
// the Swift layer (analyzer_boundary_darwin.h). Each blocking call here starts one operation of
// the boundary and waits for its completion, which a Swift task's thread calls. Audio crosses
// without a copy: a feeder thread hands each converted buffer's own samples to the analyzer's
// input queue and keeps the buffer alive until the Swift side lets go of it. Portable C++, so
// that the unit tests build it on Linux against a stand-in of the boundary.
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "speech/audio/converter.h"
#include "speech/recognize/analyzer_boundary_darwin.h"
#include "speech/recognize/recognizer_darwin.h"

namespace murmelo {
namespace {

using Text = std::optional<std::string>;

Text text(const char* s) {
  if (!s) return std::nullopt;
  return std::string(s);
}

// Starts a boundary operation with a promise as its completion's context and waits for the
// answer. The completion owns the promise: it sets it and deletes it (see `answer`), so that
// nothing here is touched after the waiting caller has gone on.
template <class T, class Start>
T await(Start&& start) {
  auto* promise = new std::promise<T>;
  auto answered = promise->get_future();
  start(static_cast<void*>(promise));
  return answered.get();
}

template <class T>
void answer(void* context, T value) {
  std::unique_ptr<std::promise<T>> promise(static_cast<std::promise<T>*>(context));
  promise->set_value(std::move(value));
}

void answerDone(void* context, const char* failure) { answer<Text>(context, text(failure)); }

base::Result<> outcome(const Text& failure) {
  if (failure) return base::fail(*failure);
  return {};
}

std::optional<PcmFormat> pcmFormat(const murmelo_audio_format& f) {
  if (!(f.sample_rate > 0) || f.channels == 0) return std::nullopt;
  switch (f.sample_type) {
    case MURMELO_SAMPLES_FLOAT32:
      return PcmFormat{f.sample_rate, f.channels, SampleLayout::float32};
    case MURMELO_SAMPLES_INT16:
      return PcmFormat{f.sample_rate, f.channels, SampleLayout::int16};
    default:
      return std::nullopt;  // the converter makes float32 and int16 samples only
  }
}

// What the Swift side's callbacks reach, kept until its `release`: the results in order, and
// how many pushed buffers wait in the analyzer's queue untaken.
struct Link {
  Channel<base::Result<RecognitionResult>> results;
  std::mutex mu;
  std::condition_variable room;
  std::size_t waiting = 0;
  bool stopped = false;  // cancelled, or the results ended: the analyzer takes nothing more
  std::atomic<bool> cancelled = false;
  // Finalizing or cancelling was asked for: a failure that ends the results from then on is the
  // failure of that ending (the engine then finishes with the final text), not the session's.
  std::atomic<bool> ending = false;

  // Reserves a place for one more buffer, waiting while kPacedBuffers wait untaken, so that a
  // file's reader, paced by the engine's queue, stays paced. False once stopped.
  bool reserve() {
    std::unique_lock lock(mu);
    room.wait(lock, [&] { return stopped || waiting < kPacedBuffers; });
    if (stopped) return false;
    ++waiting;
    return true;
  }
  void take() {
    {
      std::lock_guard lock(mu);
      if (waiting > 0) --waiting;
    }
    room.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mu);
      stopped = true;
    }
    room.notify_all();
  }
};

Link& linkOf(void* context) { return **static_cast<std::shared_ptr<Link>*>(context); }

murmelo_analysis_callbacks callbacksFor(const std::shared_ptr<Link>& shared) {
  return {
      .context = new std::shared_ptr<Link>(shared),
      .result =
          [](void* c, const char* t, bool isFinal) {
            linkOf(c).results.push(RecognitionResult{t ? t : "", isFinal});
          },
      .end =
          [](void* c, const char* failure) {
            Link& link = linkOf(c);
            if (failure && !link.ending) link.results.push(base::fail(failure));
            link.results.close();
            link.stop();
          },
      .taken = [](void* c) { linkOf(c).take(); },
      .release = [](void* c) { delete static_cast<std::shared_ptr<Link>*>(c); },
  };
}

void releaseBuffer(void* kept) { delete static_cast<PcmRef*>(kept); }

// Hands `buffer`'s samples to the analyzer's queue; the buffer lives until they are released.
void pushAcross(murmelo_analysis* analysis, Link& link, const PcmRef& buffer) {
  const void* samples = buffer->format().layout == SampleLayout::float32
                            ? static_cast<const void*>(buffer->floats().data())
                            : static_cast<const void*>(buffer->int16s().data());
  if (!murmelo_analysis_push(analysis, samples, buffer->frameLength(), releaseBuffer,
                             new PcmRef(buffer)))
    link.take();  // never queued, so never taken
}

// The feeder: the engine's queued buffers, in order, into the analyzer's queue, until the
// engine's queue ends or the analysis stops; then the analyzer's input is closed.
void feed(std::shared_ptr<murmelo_analysis> analysis, std::shared_ptr<Link> link,
          std::shared_ptr<AnalyzerInput> input, PcmFormat format) {
  while (auto buffer = input->pop()) {
    if (link->cancelled) break;
    if ((*buffer)->format() != format || (*buffer)->frameLength() == 0) continue;
    if (!link->reserve()) break;
    pushAcross(analysis.get(), *link, *buffer);
  }
  murmelo_analysis_close_input(analysis.get());
}

class DarwinAnalysis final : public Analysis {
 public:
  DarwinAnalysis(const std::string& locale, const murmelo_audio_format& format, PcmFormat pcm)
      : pcm_(pcm) {
    murmelo_analysis_callbacks callbacks = callbacksFor(link_);
    if (murmelo_analysis* made = murmelo_analysis_create(locale.c_str(), &format, &callbacks)) {
      analysis_ = std::shared_ptr<murmelo_analysis>(made, murmelo_analysis_release);
      return;
    }
    callbacks.release(callbacks.context);
    link_->results.close();
    link_->stop();
  }

  base::Result<> start(std::shared_ptr<AnalyzerInput> input) override {
    if (!analysis_) return base::fail("the analyzer could not be made");
    Text failure =
        await<Text>([&](void* c) { murmelo_analysis_start(analysis_.get(), answerDone, c); });
    if (failure) return base::fail(*failure);
    std::thread(feed, analysis_, link_, std::move(input), pcm_).detach();
    return {};
  }

  base::Result<std::optional<RecognitionResult>> nextResult() override {
    auto next = link_->results.pop();
    if (!next) return std::nullopt;
    if (!*next) return std::unexpected(next->error());
    return **next;
  }

  base::Result<> finalizeThroughEndOfInput() override {
    link_->ending = true;
    if (!analysis_) return {};
    return outcome(
        await<Text>([&](void* c) { murmelo_analysis_finalize(analysis_.get(), answerDone, c); }));
  }

  void cancelAndFinishNow() override {
    link_->ending = true;
    link_->cancelled = true;
    link_->stop();
    if (analysis_)
      await<Text>([&](void* c) { murmelo_analysis_cancel(analysis_.get(), answerDone, c); });
  }

 private:
  PcmFormat pcm_;
  std::shared_ptr<Link> link_ = std::make_shared<Link>();
  std::shared_ptr<murmelo_analysis> analysis_;  // the feeder keeps it while it runs
};

class DarwinAnalyzer final : public AnalyzerPlatform {
 public:
  std::optional<std::string> supportedLocale(const std::string& locale) override {
    return await<Text>([&](void* c) {
      murmelo_transcriber_supported_locale(
          locale.c_str(), [](void* c2, const char* l) { answer<Text>(c2, text(l)); }, c);
    });
  }

  base::Result<bool> needsInstallation(const std::string& locale) override {
    struct Request {
      bool needed;
      Text failure;
    };
    Request r = await<Request>([&](void* c) {
      murmelo_assets_installation_request(
          locale.c_str(),
          [](void* c2, bool needed, const char* failure) {
            answer<Request>(c2, {needed, text(failure)});
          },
          c);
    });
    if (r.failure) return base::fail(*r.failure);
    return r.needed;
  }

  base::Result<> install(const std::string& locale) override {
    return outcome(
        await<Text>([&](void* c) { murmelo_assets_install(locale.c_str(), answerDone, c); }));
  }

  std::optional<PcmFormat> bestFormat(const std::string& locale) override {
    using Found = std::optional<murmelo_audio_format>;
    best_ = await<Found>([&](void* c) {
      murmelo_analyzer_best_format(
          locale.c_str(),
          [](void* c2, const murmelo_audio_format* f) {
            answer<Found>(c2, f ? Found(*f) : std::nullopt);
          },
          c);
    });
    if (!best_) return std::nullopt;
    return pcmFormat(*best_);
  }

  std::function<PcmRef(const PcmRef&)> converter(const PcmFormat& format) override {
    auto conv = std::make_shared<Converter>(format);
    return [conv](const PcmRef& b) { return conv->convert(b); };
  }

  std::unique_ptr<Analysis> analysis(const std::string& locale, const PcmFormat& format) override {
    // The buffers are interleaved; the analyzer's own format says whether it wants them so,
    // which matters only for more than one channel.
    bool interleaved = true;
    if (best_ && pcmFormat(*best_) == format) interleaved = best_->interleaved;
    const murmelo_audio_format f{
        .sample_rate = format.sampleRate,
        .channels = format.channels,
        .sample_type = format.layout == SampleLayout::float32 ? MURMELO_SAMPLES_FLOAT32
                                                              : MURMELO_SAMPLES_INT16,
        .interleaved = interleaved,
    };
    return std::make_unique<DarwinAnalysis>(locale, f, format);
  }

  std::string notReadyMessage(const std::string& reason) override {
    return "This Mac couldn't get speech recognition ready: " + reason;
  }
  std::string noFormatMessage() override {
    return "Speech recognition isn't available on this Mac.";
  }

 private:
  // The format the analyzer last named, set and read on the set-up thread.
  std::optional<murmelo_audio_format> best_;
};

}  // namespace

std::unique_ptr<AnalyzerPlatform> darwinAnalyzer() { return std::make_unique<DarwinAnalyzer>(); }

}  // namespace murmelo
