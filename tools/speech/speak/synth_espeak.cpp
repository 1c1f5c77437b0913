#include "speech/speak/synth_espeak.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>

namespace murmelo {
namespace {

struct SynthCall {
  const EspeakSynth::Chunk* chunk;
  std::vector<WordMark> words;
  bool stopped = false;
};

int onSynth(short* wav, int frames, espeak_EVENT* ev) {
  auto* call = static_cast<SynthCall*>(ev->user_data);
  call->words.clear();
  for (; ev->type != espeakEVENT_LIST_TERMINATED; ++ev) {
    if (ev->type == espeakEVENT_WORD)
      call->words.push_back({ev->sample, ev->text_position, ev->length});
  }
  if (call->stopped) return 1;
  if (wav == nullptr) frames = 0;  // the last call only reports that synthesis ended
  if (frames == 0 && call->words.empty()) return 0;
  if (!(*call->chunk)(wav, frames, call->words)) {
    call->stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

base::Result<std::unique_ptr<EspeakSynth>> EspeakSynth::create() {
  // 50 ms chunks keep the word marks close to the audio they belong to; without DONT_EXIT the
  // library ends the process itself when its data is missing.
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 50, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return base::fail("start the speech synthesizer: espeak-ng data not found");
  espeak_SetSynthCallback(onSynth);
  return std::unique_ptr<EspeakSynth>(new EspeakSynth(rate));
}

EspeakSynth::~EspeakSynth() { espeak_Terminate(); }

std::vector<VoiceInfo> EspeakSynth::voices() const {
  std::vector<VoiceInfo> out;
  for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v) {
    VoiceInfo info{(*v)->name ? (*v)->name : "", {}};
    // languages: a priority byte, then a NUL-terminated name, repeated; a zero priority ends it.
    for (const char* p = (*v)->languages; p && *p; p += std::strlen(p + 1) + 2)
      info.languages.emplace_back(p + 1);
    out.push_back(std::move(info));
  }
  return out;
}

base::Result<> EspeakSynth::setVoice(const std::string& name) {
  espeak_ERROR rc = espeak_SetVoiceByName(name.c_str());
  if (rc != EE_OK) return base::fail("select voice " + name + ": not available");
  return {};
}

base::Result<> EspeakSynth::setWordsPerMinute(int wpm) {
  if (espeak_SetParameter(espeakRATE, wpm, 0) != EE_OK)
    return base::fail("set the speaking rate: refused");
  return {};
}

base::Result<> EspeakSynth::synthesize(const std::string& text, const Chunk& chunk) {
  // espeak-ng reads a C string: a NUL would end the text there. A space in its place keeps every
  // later character where it was.
  std::string spoken = text;
  std::replace(spoken.begin(), spoken.end(), '\0', ' ');
  SynthCall call{&chunk, {}};
  espeak_ERROR rc = espeak_Synth(spoken.c_str(), spoken.size() + 1, 0, POS_CHARACTER, 0,
                                 espeakCHARS_UTF8, nullptr, &call);
  if (rc != EE_OK && !call.stopped)
    return base::fail("synthesize the speech: espeak-ng error " + std::to_string(rc));
  return {};
}

}  // namespace murmelo
