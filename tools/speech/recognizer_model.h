// Whether the speech recognizer has a model installed for a locale: the on-device engine counts as
// available when it does. Pure file-system lookups; safe from any thread.
//
// For the engine's author: this is a stand-in that knows only Debian's US English PocketSphinx
// model. Replace recognizer_model.cpp with the engine's own lookup (same declaration) when the
// engine lands; status and request call nothing else.
#pragma once

#include <string>

namespace murmelo {

// `locale` as an identifier ("en_US", "en-GB").
bool recognizerModelInstalled(const std::string& locale);

}  // namespace murmelo
