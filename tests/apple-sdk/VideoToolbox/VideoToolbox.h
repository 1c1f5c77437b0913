// Video Toolbox as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Video Toolbox documentation pages "VTCompressionSession",
// "VTSession", "VTEncodeInfoFlags" ("asynchronous", "frameDropped"), "VTCompressionOutputCallback"
// (its reference values may be NULL, and the sample buffer is NULL when coding failed or the
// frame was dropped), "VTCompressionSessionCreate(allocator:width:height:codecType:
// encoderSpecification:imageBufferAttributes:compressedDataAllocator:outputCallback:refcon:
// compressionSessionOut:)", "VTSessionSetProperty(_:key:value:)",
// "VTCompressionSessionPrepareToEncodeFrames(_:)", "VTCompressionSessionGetPixelBufferPool(_:)"
// (NULL when the session has none), "VTCompressionSessionEncodeFrame(_:imageBuffer:
// presentationTimeStamp:duration:frameProperties:sourceFrameRefcon:infoFlagsOut:)",
// "VTCompressionSessionCompleteFrames(_:untilPresentationTimeStamp:)",
// "VTCompressionSessionInvalidate(_:)", the compression property keys "RealTime",
// "AllowFrameReordering", "ProfileLevel", "AverageBitRate", "DataRateLimits",
// "MaxKeyFrameInterval", "ExpectedFrameRate", "ColorPrimaries", "TransferFunction" and
// "YCbCrMatrix", "kVTProfileLevel_H264_Baseline_AutoLevel" and
// "kVTEncodeFrameOptionKey_ForceKeyFrame".
#pragma once

#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>
#include <CoreMedia/CoreMedia.h>
#include <CoreVideo/CoreVideo.h>

extern "C" {

CF_ASSUME_NONNULL_BEGIN

typedef CFTypeRef VTSessionRef;
typedef struct OpaqueVTCompressionSession* VTCompressionSessionRef;

typedef uint32_t VTEncodeInfoFlags;
enum : VTEncodeInfoFlags { kVTEncodeInfo_Asynchronous = 1u << 0, kVTEncodeInfo_FrameDropped = 1u << 1 };

typedef void (*VTCompressionOutputCallback)(void* _Nullable outputCallbackRefCon,
                                            void* _Nullable sourceFrameRefCon, OSStatus status,
                                            VTEncodeInfoFlags infoFlags,
                                            CMSampleBufferRef _Nullable sampleBuffer);

API_AVAILABLE(macos(10.8))
OSStatus VTCompressionSessionCreate(CFAllocatorRef _Nullable allocator, int32_t width, int32_t height,
                                    CMVideoCodecType codecType,
                                    CFDictionaryRef _Nullable encoderSpecification,
                                    CFDictionaryRef _Nullable sourceImageBufferAttributes,
                                    CFAllocatorRef _Nullable compressedDataAllocator,
                                    VTCompressionOutputCallback _Nullable outputCallback,
                                    void* _Nullable outputCallbackRefCon,
                                    VTCompressionSessionRef _Nullable* _Nonnull compressionSessionOut);
API_AVAILABLE(macos(10.8))
OSStatus VTSessionSetProperty(VTSessionRef session, CFStringRef propertyKey,
                              CFTypeRef _Nullable propertyValue);
API_AVAILABLE(macos(10.9)) OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session);
API_AVAILABLE(macos(10.8))
CVPixelBufferPoolRef _Nullable VTCompressionSessionGetPixelBufferPool(VTCompressionSessionRef session);
API_AVAILABLE(macos(10.8))
OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVImageBufferRef imageBuffer,
                                         CMTime presentationTimeStamp, CMTime duration,
                                         CFDictionaryRef _Nullable frameProperties,
                                         void* _Nullable sourceFrameRefcon,
                                         VTEncodeInfoFlags* _Nullable infoFlagsOut);
API_AVAILABLE(macos(10.8))
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session,
                                            CMTime completeUntilPresentationTimeStamp);
API_AVAILABLE(macos(10.8)) void VTCompressionSessionInvalidate(VTCompressionSessionRef session);

API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_RealTime;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_AllowFrameReordering;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_ProfileLevel;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_AverageBitRate;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_DataRateLimits;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_MaxKeyFrameInterval;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_ExpectedFrameRate;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_ColorPrimaries;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_TransferFunction;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTCompressionPropertyKey_YCbCrMatrix;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTProfileLevel_H264_Baseline_AutoLevel;
API_AVAILABLE(macos(10.8)) extern const CFStringRef kVTEncodeFrameOptionKey_ForceKeyFrame;

CF_ASSUME_NONNULL_END

}  // extern "C"
