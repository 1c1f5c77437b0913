#include "recognizer_model.h"

#include "io.h"
#include "text.h"

namespace murmelo {

bool recognizerModelInstalled(const std::string& locale) {
  // Debian's pocketsphinx-en-us: the acoustic model, the language model and the dictionary.
  if (base::lower(locale.substr(0, 2)) != "en") return false;
  const std::string root = "/usr/share/pocketsphinx/model/en-us";
  return base::exists(root + "/en-us/mdef") && base::exists(root + "/en-us.lm.bin") &&
         base::exists(root + "/cmudict-en-us.dict");
}

}  // namespace murmelo
