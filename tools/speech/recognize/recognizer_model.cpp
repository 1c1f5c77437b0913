#include "speech/recognize/recognizer_model.h"

#include "base/io.h"
#include "base/text.h"

namespace murmelo {

std::optional<SphinxModel> sphinxModelFor(const std::string& locale) {
  std::string id = base::lower(locale);
  for (char& c : id)
    if (c == '_') c = '-';
  // "en", "en-us", "en-gb", "en-us-posix": the language is what comes before the first dash.
  if (id.substr(0, id.find('-')) != "en") return std::nullopt;
  const std::string root = base::envOr("MURMELO_SPHINX_MODELS", "/usr/share/pocketsphinx/model");
  const std::string dir = root + "/en-us";
  return SphinxModel{.language = "en-us",
                     .dir = dir,
                     .acoustic = dir + "/en-us",
                     .languageModel = dir + "/en-us.lm.bin",
                     .dictionary = dir + "/cmudict-en-us.dict",
                     .package = "pocketsphinx-en-us"};
}

bool sphinxModelPresent(const SphinxModel& model) { return base::exists(model.dir); }

bool sphinxModelComplete(const SphinxModel& model) {
  return base::exists(model.acoustic + "/mdef") && base::exists(model.languageModel) &&
         base::exists(model.dictionary);
}

bool recognizerModelInstalled(const std::string& locale) {
  auto model = sphinxModelFor(locale);
  return model && sphinxModelPresent(*model);
}

}  // namespace murmelo
