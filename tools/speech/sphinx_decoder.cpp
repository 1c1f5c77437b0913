/*
 * Wraps one PocketSphinx decoder and tracks in open_ whether an utterance is running. The first
 * process call starts one, later calls feed it, and endUtterance closes it and returns the final
 * text; the next process call then starts another.
 */
#include "sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

namespace murmelo {

Result<std::unique_ptr<SphinxDecoder>> SphinxDecoder::open(const SphinxModel& model) {
  // Done before the configuration is parsed, so that the library's messages about it are not
  // printed either.
  err_set_logfp(nullptr);
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic.c_str(), "-lm",
                                 model.languageModel.c_str(), "-dict", model.dictionary.c_str(),
                                 "-logfn", "/dev/null", nullptr);
  if (!config) return fail("the speech model in " + model.dir + " could not be read");
  ps_decoder_t* ps = ps_init(config);
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (!ps) return fail("the speech model in " + model.dir + " could not be loaded");
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(ps));
}

SphinxDecoder::~SphinxDecoder() { ps_free(ps_); }

Result<> SphinxDecoder::process(std::span<const int16_t> samples) {
  if (!open_) {
    if (ps_start_utt(ps_) < 0) return fail("the decoder could not start an utterance");
    open_ = true;
  }
  // The two FALSE flags mean that the search runs as audio arrives and that these samples are only
  // part of the utterance.
  if (ps_process_raw(ps_, samples.data(), samples.size(), FALSE, FALSE) < 0)
    return fail("the decoder could not process the audio");
  return {};
}

bool SphinxDecoder::inSpeech() { return open_ && ps_get_in_speech(ps_); }

std::string SphinxDecoder::hypothesis() {
  if (!open_) return {};
  const char* hyp = ps_get_hyp(ps_, nullptr);
  return hyp ? hyp : "";
}

Result<std::string> SphinxDecoder::endUtterance() {
  if (!open_) return std::string();
  // Cleared before the call that can fail, so that even after an error the next process call
  // starts afresh.
  open_ = false;
  if (ps_end_utt(ps_) < 0) return fail("the decoder could not end the utterance");
  const char* hyp = ps_get_hyp(ps_, nullptr);
  // A null hypothesis means nothing was recognized and becomes an empty string, not an error.
  return std::string(hyp ? hyp : "");
}

}  // namespace murmelo
