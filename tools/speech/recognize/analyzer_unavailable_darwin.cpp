// The analyzer's C boundary in a macOS build without its Swift layer (the compiler or the SDK
// does not know SpeechAnalyzer, or the generator cannot build Swift): the transcriber is never
// available, so every session uses the legacy recognizer. The other operations keep the
// boundary's contract (each completion once, from a thread of its own) should anything call
// them.
#include <thread>

#include "speech/recognize/analyzer_boundary_darwin.h"

namespace {

constexpr const char* kMissing = "this build of murmelo has no SpeechAnalyzer";

template <class F>
void later(F answer) {
  std::thread(std::move(answer)).detach();
}

}  // namespace

extern "C" {

bool murmelo_transcriber_available(void) { return false; }

void murmelo_transcriber_supported_locale(const char*, murmelo_locale_fn done, void* context) {
  later([=] { done(context, nullptr); });
}

void murmelo_assets_installation_request(const char*, murmelo_request_fn done, void* context) {
  later([=] { done(context, false, kMissing); });
}

void murmelo_assets_install(const char*, murmelo_done_fn done, void* context) {
  later([=] { done(context, kMissing); });
}

void murmelo_analyzer_best_format(const char*, murmelo_format_fn done, void* context) {
  later([=] { done(context, nullptr); });
}

murmelo_analysis* murmelo_analysis_create(const char*, const murmelo_audio_format*,
                                          const murmelo_analysis_callbacks*) {
  return nullptr;
}

// No analysis is ever made, so nothing calls these with one.
void murmelo_analysis_start(murmelo_analysis*, murmelo_done_fn done, void* context) {
  later([=] { done(context, kMissing); });
}
bool murmelo_analysis_push(murmelo_analysis*, const void*, uint32_t, murmelo_release_fn release,
                           void* release_context) {
  release(release_context);
  return false;
}
void murmelo_analysis_close_input(murmelo_analysis*) {}
void murmelo_analysis_finalize(murmelo_analysis*, murmelo_done_fn done, void* context) {
  later([=] { done(context, kMissing); });
}
void murmelo_analysis_cancel(murmelo_analysis*, murmelo_done_fn done, void* context) {
  later([=] { done(context, nullptr); });
}
void murmelo_analysis_release(murmelo_analysis*) {}

}  // extern "C"
