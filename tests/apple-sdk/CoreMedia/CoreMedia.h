// Core Media as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Core Media documentation pages "CMTime", "CMTimeMake(value:
// timescale:)", "CMSampleBuffer", "CMSampleBufferIsValid(_:)",
// "CMSampleBufferGetSampleAttachmentsArray(_:createIfNecessary:)" (NULL when the buffer has no
// attachments and none is to be made) and "CMSampleBufferGetImageBuffer(_:)" (NULL when the
// buffer holds no image).
#pragma once

#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreVideo/CoreVideo.h>

extern "C" {

CF_ASSUME_NONNULL_BEGIN

typedef int64_t CMTimeValue;
typedef int32_t CMTimeScale;
typedef uint32_t CMTimeFlags;
typedef int64_t CMTimeEpoch;
struct CMTime {
  CMTimeValue value;
  CMTimeScale timescale;
  CMTimeFlags flags;
  CMTimeEpoch epoch;
};
API_AVAILABLE(macos(10.7)) CMTime CMTimeMake(int64_t value, int32_t timescale);

typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
API_AVAILABLE(macos(10.7)) Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf);
API_AVAILABLE(macos(10.7))
CFArrayRef _Nullable CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf,
                                                             Boolean createIfNecessary);
API_AVAILABLE(macos(10.7)) CVImageBufferRef _Nullable CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);

CF_ASSUME_NONNULL_END

}  // extern "C"
