// Core Media as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Core Media documentation pages "CMTime", "CMTimeMake(value:
// timescale:)", "CMSampleBuffer", "CMSampleBufferIsValid(_:)",
// "CMSampleBufferGetSampleAttachmentsArray(_:createIfNecessary:)" (NULL when the buffer has no
// attachments and none is to be made) and "CMSampleBufferGetImageBuffer(_:)" (NULL when the
// buffer holds no image); for the H.264 encoder's output "kCMTimeInvalid", "CMVideoCodecType",
// "kCMVideoCodecType_H264", "CMBlockBuffer", "CMFormatDescription",
// "CMSampleBufferGetDataBuffer(_:)" and "CMSampleBufferGetFormatDescription(_:)" (NULL when the
// buffer has none), "CMBlockBufferGetDataLength(_:)",
// "CMBlockBufferCopyDataBytes(_:atOffset:dataLength:destination:)",
// "CMVideoFormatDescriptionGetH264ParameterSetAtIndex(...)" (each out pointer may be NULL) and
// "kCMSampleAttachmentKey_NotSync".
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

API_AVAILABLE(macos(10.7)) extern const CMTime kCMTimeInvalid;

typedef OSType CMVideoCodecType;
enum : CMVideoCodecType { kCMVideoCodecType_H264 = 0x61766331 };  // 'avc1'

typedef struct OpaqueCMBlockBuffer* CMBlockBufferRef;
typedef const struct opaqueCMFormatDescription* CMFormatDescriptionRef;
typedef struct opaqueCMSampleBuffer* CMSampleBufferRef;
API_AVAILABLE(macos(10.7)) extern const CFStringRef kCMSampleAttachmentKey_NotSync;
API_AVAILABLE(macos(10.7)) CMBlockBufferRef _Nullable CMSampleBufferGetDataBuffer(CMSampleBufferRef sbuf);
API_AVAILABLE(macos(10.7))
CMFormatDescriptionRef _Nullable CMSampleBufferGetFormatDescription(CMSampleBufferRef sbuf);
API_AVAILABLE(macos(10.7)) size_t CMBlockBufferGetDataLength(CMBlockBufferRef theBuffer);
API_AVAILABLE(macos(10.7))
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef theSourceBuffer, size_t offsetToData,
                                    size_t dataLength, void* destination);
API_AVAILABLE(macos(10.9))
OSStatus CMVideoFormatDescriptionGetH264ParameterSetAtIndex(
    CMFormatDescriptionRef videoDesc, size_t parameterSetIndex,
    const uint8_t* _Nullable* _Nullable parameterSetPointerOut, size_t* _Nullable parameterSetSizeOut,
    size_t* _Nullable parameterSetCountOut, int* _Nullable NALUnitHeaderLengthOut);
API_AVAILABLE(macos(10.7)) Boolean CMSampleBufferIsValid(CMSampleBufferRef sbuf);
API_AVAILABLE(macos(10.7))
CFArrayRef _Nullable CMSampleBufferGetSampleAttachmentsArray(CMSampleBufferRef sbuf,
                                                             Boolean createIfNecessary);
API_AVAILABLE(macos(10.7)) CVImageBufferRef _Nullable CMSampleBufferGetImageBuffer(CMSampleBufferRef sbuf);

CF_ASSUME_NONNULL_END

}  // extern "C"
