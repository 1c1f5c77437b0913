// Where the speech recognizer's models live and which locale each serves. A language's model is a
// folder under the model root (MURMELO_SPHINX_MODELS, by default Debian's
// /usr/share/pocketsphinx/model) holding PocketSphinx's acoustic model, language model and
// dictionary; its folder being there is what makes the on-device engine available. File-system
// lookups only; safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace murmelo {

struct SphinxModel {
  std::string language;  // "en-us"
  std::string dir;       // the language's folder
  std::string acoustic;  // the acoustic model's folder
  std::string languageModel;
  std::string dictionary;
  std::string package;  // the Debian package that installs it
};

// The model that would serve `locale` ("en_US", "en-GB", "en"): US English for every English
// locale, since it is the only English model Debian ships; nothing for other languages.
std::optional<SphinxModel> sphinxModelFor(const std::string& locale);

// Whether the model's folder is there (the recognizer knows its language).
bool sphinxModelPresent(const SphinxModel& model);

// Whether all of the model's files are there.
bool sphinxModelComplete(const SphinxModel& model);

// Whether the recognizer has a model installed for `locale` ("en_US", "en-GB").
bool recognizerModelInstalled(const std::string& locale);

}  // namespace murmelo
