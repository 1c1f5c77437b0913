// Which locales SFSpeechRecognizer serves, for the macOS layers. Its initialiser falls back to
// the dictation keyboard's language for a locale it does not support ("init(locale:)"), so a
// recognizer is only made for a locale that "supportedLocales()" lists. Objective-C++ only.
#pragma once

#import <Speech/Speech.h>

#include <string>

#include "speech/options.h"
#include "speech/text_darwin.h"

namespace murmelo {

// A recognizer for `locale` itself, or nil when the framework does not list it.
inline SFSpeechRecognizer* _Nullable recognizerFor(const std::string& locale) {
  bool listed = false;
  for (NSLocale* supported in [SFSpeechRecognizer supportedLocales])
    if (sameLocale(text(supported.localeIdentifier), locale)) listed = true;
  if (!listed) return nil;
  return [[SFSpeechRecognizer alloc]
      initWithLocale:[NSLocale localeWithLocaleIdentifier:nsText(locale)]];
}

}  // namespace murmelo
