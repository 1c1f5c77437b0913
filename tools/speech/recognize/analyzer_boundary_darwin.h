/* The plain-C boundary between the analyzer engine's C++ side (analyzer_darwin.cpp) and the
 * Swift layer that reaches SpeechTranscriber, AssetInventory and SpeechAnalyzer
 * (analyzer_darwin.swift, macOS 26): those are Swift-only, and C is what both languages share.
 * Each function is one thin call of the framework; none blocks. An asynchronous operation
 * answers through its completion, called exactly once, from a thread of Swift's concurrency
 * pool, perhaps before the function returns; the C++ side waits for it. Before macOS 26 (and in
 * a build without the Swift layer, analyzer_unavailable_darwin.cpp) the transcriber is
 * unavailable, no locale is supported and every other operation fails or finds nothing.
 *
 * Strings cross as NUL-terminated UTF-8. A string handed in is read before the function
 * returns; a string handed to a completion or callback is valid only during that call, and the
 * receiver copies what it keeps. Every pointer is non-null unless its comment says otherwise.
 * Any thread may call any function. */
#ifndef MURMELO_ANALYZER_BOUNDARY_DARWIN_H
#define MURMELO_ANALYZER_BOUNDARY_DARWIN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sample types of a PCM format. */
#define MURMELO_SAMPLES_OTHER 0
#define MURMELO_SAMPLES_FLOAT32 1
#define MURMELO_SAMPLES_INT16 2

/* A linear PCM format as AVAudioFormat states it. */
typedef struct murmelo_audio_format {
  double sample_rate;
  uint32_t channels;
  int32_t sample_type; /* MURMELO_SAMPLES_* */
  bool interleaved;
} murmelo_audio_format;

/* Completions. `failure` is NULL on success, else the error's localized description. */
typedef void (*murmelo_done_fn)(void* context, const char* failure);
/* `locale` is NULL when the transcriber supports no locale equivalent to the one asked for. */
typedef void (*murmelo_locale_fn)(void* context, const char* locale);
/* `needed`: an installation request exists (some assets are missing); meaningless on failure. */
typedef void (*murmelo_request_fn)(void* context, bool needed, const char* failure);
/* `format` is NULL when no audio format suits the transcriber. */
typedef void (*murmelo_format_fn)(void* context, const murmelo_audio_format* format);
/* Lets go of what a context holds. */
typedef void (*murmelo_release_fn)(void* context);

/* Whether SpeechTranscriber is available on this Mac (false before macOS 26). Answers at once. */
bool murmelo_transcriber_available(void);

/* The supported locale equivalent to `locale` (an identifier such as "en_US"). */
void murmelo_transcriber_supported_locale(const char* locale, murmelo_locale_fn done,
                                          void* context);

/* For the transcriber of a supported `locale`, as murmelo_analysis_create makes it: whether the
 * asset inventory has an installation request (assets to install); a failure when asking fails. */
void murmelo_assets_installation_request(const char* locale, murmelo_request_fn done,
                                         void* context);

/* Downloads and installs those assets (nothing when none is missing), without progress. */
void murmelo_assets_install(const char* locale, murmelo_done_fn done, void* context);

/* The analyzer's best available audio format for that transcriber. */
void murmelo_analyzer_best_format(const char* locale, murmelo_format_fn done, void* context);

/* One analyzer with one transcriber for a supported locale (no transcription options, volatile
 * results reported, no result attributes; no analyzer options) and its input queue. */
typedef struct murmelo_analysis murmelo_analysis;

/* What an analysis tells its creator, all with `context`:
 * - `result`: the next result in order, its plain text and whether it is final. Called from the
 *   task that reads the transcriber's results, one call at a time.
 * - `end`: the results have ended, normally (`failure` NULL) or with a failure. Called once,
 *   after the last `result`, from the same task. It comes after the analysis has finished
 *   (finalized or cancelled) or failed, or after murmelo_analysis_release.
 * - `taken`: the analyzer took one pushed buffer from the input queue. Called from the task
 *   that feeds the analyzer, at any time relative to the others.
 * - `release`: nothing will be called with `context` any more. Called once, last, from any
 *   thread, once the analysis is released and its tasks have ended.
 * The struct is copied before murmelo_analysis_create returns. */
typedef struct murmelo_analysis_callbacks {
  void* context; /* may be NULL */
  void (*result)(void* context, const char* text, bool is_final);
  void (*end)(void* context, const char* failure);
  void (*taken)(void* context);
  murmelo_release_fn release;
} murmelo_analysis_callbacks;

/* Makes the analysis for a supported `locale`, whose input buffers come in `format`, and starts
 * reading its results. The caller owns the result and releases it with murmelo_analysis_release.
 * NULL when it cannot be made (before macOS 26, or a format AVAudioFormat cannot state); then no
 * callback is ever called and `callbacks->context` stays the caller's. */
murmelo_analysis* murmelo_analysis_create(const char* locale, const murmelo_audio_format* format,
                                          const murmelo_analysis_callbacks* callbacks);

/* Starts the analyzer on the input queue; `done` says whether it started. Once. */
void murmelo_analysis_start(murmelo_analysis* analysis, murmelo_done_fn done, void* context);

/* Queues `frames` frames of interleaved samples in the analysis's format. Never blocks; the
 * queue has no limit and drops nothing. The samples are not copied where the format allows it
 * (interleaved, or one channel): they must stay valid and unchanged until `release` is called
 * with `release_context`, exactly once, from any thread, perhaps before this returns. False
 * when the input was already closed or the buffer could not be made; the samples are then
 * released all the same. */
bool murmelo_analysis_push(murmelo_analysis* analysis, const void* samples, uint32_t frames,
                           murmelo_release_fn release, void* release_context);

/* No more input: the analyzer reads what is queued, then the input ends. Later pushes fail. */
void murmelo_analysis_close_input(murmelo_analysis* analysis);

/* Waits for the closed input to be read, finalizes its last results (they come out as final
 * results) and finishes; the results end after it. `done` says whether it finalized. */
void murmelo_analysis_finalize(murmelo_analysis* analysis, murmelo_done_fn done, void* context);

/* Cancels what is pending and finishes now; the results end after it. `done` always succeeds. */
void murmelo_analysis_cancel(murmelo_analysis* analysis, murmelo_done_fn done, void* context);

/* Lets go of the analysis: its input is closed, the analyzer cancelled unless it finished, and
 * the callbacks' `release` follows once its tasks have ended. `analysis` is not used again. */
void murmelo_analysis_release(murmelo_analysis* analysis);

#ifdef __cplusplus
}
#endif

#endif
