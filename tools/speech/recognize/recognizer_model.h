// Where the speech recognizer's model lives and which locales it serves. The one model is US
// English, a folder under the model root (MURMELO_SPHINX_MODELS, by default Debian's
// /usr/share/pocketsphinx/model) holding PocketSphinx's acoustic model, language model and
// dictionary; its folder being there is what makes the on-device engine available. A session
// finds the model once (recognizer_linux.cpp) and asks everything else of what it found. File-
// system lookups only; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace murmelo {

struct SphinxModel {
  std::string language;  // "en-us"
  std::string dir;       // the language's folder
  std::string acoustic;  // the acoustic model's folder
  std::string languageModel;
  std::string dictionary;
  std::string package;  // the Debian package that installs it
};

// The recognizer's model: US English, the only English model Debian ships, in its folder under
// the model root. Reads the environment, not the files.
SphinxModel sphinxModel();

// Whether `model` serves `locale` ("en_US", "en-GB", "en"): every locale of its language.
bool servesLocale(const SphinxModel& model, std::string_view locale);

// Whether the model's folder is there (the recognizer knows its language).
bool sphinxModelPresent(const SphinxModel& model);

// Whether all of the model's files are there.
bool sphinxModelComplete(const SphinxModel& model);

// Whether the recognizer has `model` installed for `locale`: it serves the locale, and its folder
// is there.
bool recognizerModelInstalled(const SphinxModel& model, std::string_view locale);

}  // namespace murmelo
