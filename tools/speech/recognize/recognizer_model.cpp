#include "speech/recognize/recognizer_model.h"

#include "base/io.h"
#include "base/text.h"

namespace murmelo {
namespace {

// The language of a locale or model identifier, in lower case: what comes before the first "-"
// or "_" ("en" for "en_US", "en-us", "en-us-posix" and "en").
std::string languageOf(std::string_view id) {
  return base::lower(id.substr(0, id.find_first_of("-_")));
}

}  // namespace

SphinxModel sphinxModel() {
  const std::string root = base::envOr("MURMELO_SPHINX_MODELS", "/usr/share/pocketsphinx/model");
  const std::string dir = root + "/en-us";
  return SphinxModel{.language = "en-us",
                     .dir = dir,
                     .acoustic = dir + "/en-us",
                     .languageModel = dir + "/en-us.lm.bin",
                     .dictionary = dir + "/cmudict-en-us.dict",
                     .package = "pocketsphinx-en-us"};
}

bool servesLocale(const SphinxModel& model, std::string_view locale) {
  return languageOf(locale) == languageOf(model.language);
}

bool sphinxModelPresent(const SphinxModel& model) { return base::exists(model.dir); }

bool sphinxModelComplete(const SphinxModel& model) {
  return base::exists(model.acoustic + "/mdef") && base::exists(model.languageModel) &&
         base::exists(model.dictionary);
}

bool recognizerModelInstalled(const SphinxModel& model, std::string_view locale) {
  return servesLocale(model, locale) && sphinxModelPresent(model);
}

}  // namespace murmelo
