// The recognizer of both engines on Linux: PocketSphinx with its model, found once per session,
// decoding on a worker thread of its own so that neither the main thread nor the capture thread
// waits for it. The analyzer's asset is the model's folder; the legacy recognizer converts the
// source's own audio itself and reports the whole transcript so far.
#include <atomic>
#include <future>
#include <thread>

#include "speech/audio/converter.h"
#include "speech/recognize/recognizer.h"
#include "speech/recognize/recognizer_model.h"
#include "speech/recognize/sphinx_decoder.h"

namespace murmelo {
namespace {

// What the decoder takes.
const PcmFormat kDecoderFormat{16000, 1, SampleLayout::int16};

// A worker that decodes the buffers of `input` (already in kDecoderFormat) until it is closed,
// handing every piece to `piece`, then the last ones at the end of input unless cancelled.
// `ended` gets the outcome.
struct DecodeJob {
  std::shared_ptr<Channel<PcmRef>> input = std::make_shared<Channel<PcmRef>>();
  std::atomic<bool> cancelled = false;
  std::promise<base::Result<>> ended;
  std::shared_future<base::Result<>> outcome = ended.get_future().share();

  // Decodes on a thread of its own; `outcome` tells when it is over.
  static void run(std::shared_ptr<DecodeJob> job, std::unique_ptr<SpeechDecoder> decoder,
                  std::function<void(const RecognitionResult&)> piece) {
    std::thread([job, decoder = std::move(decoder), piece = std::move(piece)] {
      job->ended.set_value(job->decode(*decoder, piece));
    }).detach();
  }

  // Decodes on the calling thread until the input ends; a reader waiting for room is let go when
  // decoding stops early. Blocks.
  base::Result<> decode(SpeechDecoder& decoder,
                        const std::function<void(const RecognitionResult&)>& piece) {
    auto r = decodeAll(decoder, piece);
    if (!r) input->clear();
    return r;
  }

  base::Result<> decodeAll(SpeechDecoder& decoder,
                           const std::function<void(const RecognitionResult&)>& piece) {
    Stretches stretches(decoder, static_cast<uint32_t>(kDecoderFormat.sampleRate));
    while (auto buffer = input->pop()) {
      if (cancelled) return {};
      if ((*buffer)->format() != kDecoderFormat) continue;
      auto samples = (*buffer)->int16s().first(size_t{(*buffer)->frameLength()});
      auto pieces = stretches.push(samples);
      if (!pieces) return std::unexpected(pieces.error());
      for (auto& p : *pieces) piece(p);
    }
    if (cancelled) return {};
    auto last = stretches.finish();
    if (!last) return std::unexpected(last.error());
    for (auto& p : *last) piece(p);
    return {};
  }
};

base::Result<std::unique_ptr<SpeechDecoder>> openDecoder(const SphinxModel& model) {
  auto d = SphinxDecoder::open(model);
  if (!d) return std::unexpected(d.error());
  return std::unique_ptr<SpeechDecoder>(std::move(*d));
}

class SphinxAnalysis : public Analysis {
 public:
  explicit SphinxAnalysis(SphinxModel model) : model_(std::move(model)) {}

  base::Result<> start(std::shared_ptr<AnalyzerInput> input) override {
    auto decoder = openDecoder(model_);
    if (!decoder) return std::unexpected(decoder.error());
    job_->input = std::move(input);
    DecodeJob::run(job_, std::move(*decoder),
                   [results = results_](const RecognitionResult& p) { results->push(p); });
    // The results end when the decoding does, with its failure if it failed.
    std::thread([job = job_, results = results_] {
      if (auto r = job->outcome.get(); !r) results->push(std::unexpected(r.error()));
      results->close();
    }).detach();
    return {};
  }
  base::Result<std::optional<RecognitionResult>> nextResult() override {
    auto next = results_->pop();
    if (!next) return std::nullopt;
    if (!*next) return std::unexpected(next->error());
    return **next;
  }
  base::Result<> finalizeThroughEndOfInput() override { return job_->outcome.get(); }
  void cancelAndFinishNow() override {
    job_->cancelled = true;
    job_->input->clear();
    results_->clear();
  }

 private:
  SphinxModel model_;
  std::shared_ptr<DecodeJob> job_ = std::make_shared<DecodeJob>();
  std::shared_ptr<Channel<base::Result<RecognitionResult>>> results_ =
      std::make_shared<Channel<base::Result<RecognitionResult>>>();
};

class SphinxAnalyzer : public AnalyzerPlatform {
 public:
  explicit SphinxAnalyzer(const SphinxModel& model) : model_(model) {}

  std::optional<std::string> supportedLocale(const std::string& locale) override {
    if (!recognizerModelInstalled(model_, locale)) return std::nullopt;
    return model_.language;
  }
  base::Result<bool> needsInstallation(const std::string&) override {
    return !sphinxModelComplete(model_);
  }
  base::Result<> install(const std::string&) override {
    // Nothing here downloads a model: the system's package manager does.
    return base::fail("the speech model in " + model_.dir + " is incomplete; install the package " +
                      model_.package);
  }
  std::optional<PcmFormat> bestFormat(const std::string&) override { return kDecoderFormat; }
  std::function<PcmRef(const PcmRef&)> converter(const PcmFormat& format) override {
    auto conv = std::make_shared<Converter>(format);
    return [conv](const PcmRef& b) { return conv->convert(b); };
  }
  std::unique_ptr<Analysis> analysis(const std::string&, const PcmFormat&) override {
    return std::make_unique<SphinxAnalysis>(model_);
  }
  std::string notReadyMessage(const std::string& reason) override {
    return "Couldn't get speech recognition ready: " + reason;
  }
  // Never needed here: the decoder's format is fixed.
  std::string noFormatMessage() override {
    return "Speech recognition isn't available on this computer.";
  }

 private:
  const SphinxModel& model_;
};

// The legacy request and its task: audio in the source's format, converted on the way in.
class SphinxTask : public LegacyTask {
 public:
  SphinxTask(SphinxModel model, const LegacyRequest& request, LegacyHandler handler) {
    if (request.pacedAudio) job_->input->setLimit(kPacedBuffers);
    // Loading the model takes a moment: on the worker that then decodes, not on the main thread
    // that starts us.
    std::thread([job = job_, model = std::move(model), handler = std::move(handler)] {
      auto decoder = openDecoder(model);
      if (!decoder) return handler(std::nullopt, decoder.error());
      WholeTranscript transcript;
      auto r = job->decode(**decoder, [&](const RecognitionResult& p) {
        if (auto whole = transcript.add(p)) handler(RecognitionResult{*whole, false}, std::nullopt);
      });
      if (job->cancelled) return;
      if (!r) return handler(std::nullopt, r.error());
      handler(RecognitionResult{transcript.final(), true}, std::nullopt);
    }).detach();
  }

  void append(const PcmRef& buffer) override {
    if (PcmRef converted = converter_.convert(buffer)) job_->input->push(std::move(converted));
  }
  void endAudio() override { job_->input->close(); }
  void cancel() override {
    job_->cancelled = true;
    job_->input->clear();
  }

 private:
  std::shared_ptr<DecodeJob> job_ = std::make_shared<DecodeJob>();
  Converter converter_{kDecoderFormat};
};

class SphinxRecognizer : public LegacyRecognizer {
 public:
  explicit SphinxRecognizer(SphinxModel model) : model_(std::move(model)) {}
  bool available() override { return true; }
  bool supportsOnDevice() override { return true; }
  std::shared_ptr<LegacyTask> start(const LegacyRequest& request, LegacyHandler handler) override {
    return std::make_shared<SphinxTask>(model_, request, std::move(handler));
  }

 private:
  SphinxModel model_;
};

class SphinxLegacy : public LegacyPlatform {
 public:
  explicit SphinxLegacy(const SphinxModel& model) : model_(model) {}

  // Nothing asks the user on Linux: recognition is on-device and always allowed.
  bool authorized() override { return true; }
  std::unique_ptr<LegacyRecognizer> recognizer(const std::string& locale) override {
    if (!servesLocale(model_, locale) || !sphinxModelComplete(model_)) return nullptr;
    return std::make_unique<SphinxRecognizer>(model_);
  }
  // The decoder writes words only.
  bool punctuationSupported() override { return false; }
  // The same sentence as the macOS layer's.
  std::string unavailableMessage() override {
    return "Speech recognition isn't available on this Mac right now.";
  }

 private:
  const SphinxModel& model_;
};

// The session's model, found once, and both engines' platforms over it.
class SphinxRecognition final : public RecognitionPlatform {
 public:
  explicit SphinxRecognition(SphinxModel model) : model_(std::move(model)) {}

  bool analyzerAvailable() override { return sphinxModelPresent(model_); }
  bool legacyRecognizerAvailable(const std::string& locale) override {
    return recognizerModelInstalled(model_, locale);
  }
  AnalyzerPlatform& analyzer() override { return analyzer_; }
  LegacyPlatform& legacy() override { return legacy_; }

 private:
  SphinxModel model_;
  SphinxAnalyzer analyzer_{model_};
  SphinxLegacy legacy_{model_};
};

}  // namespace

std::shared_ptr<RecognitionPlatform> platformRecognition() {
  return std::make_shared<SphinxRecognition>(sphinxModel());
}

}  // namespace murmelo
