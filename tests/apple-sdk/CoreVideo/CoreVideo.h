// Core Video as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Core Video documentation pages "CVImageBuffer" (CVImageBufferRef
// is a CVBufferRef), "CVPixelBuffer" (CVPixelBufferRef is a CVImageBufferRef),
// "CVPixelBufferGetWidth(_:)" and "CVPixelBufferGetHeight(_:)"; for the H.264 encoder's source
// pictures "CVReturn", "CVPixelBufferPool", "CVPixelBufferPoolCreatePixelBuffer(_:_:_:)",
// "CVPixelBufferLockFlags", "CVPixelBufferLockBaseAddress(_:_:)",
// "CVPixelBufferUnlockBaseAddress(_:_:)", "CVPixelBufferGetBaseAddressOfPlane(_:_:)" (NULL for a
// buffer that is not planar or a plane it lacks), "CVPixelBufferGetBytesPerRowOfPlane(_:_:)",
// "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange", "kCVPixelBufferPixelFormatTypeKey",
// "kCVPixelBufferWidthKey", "kCVPixelBufferHeightKey" and the colour constants
// "kCVImageBufferColorPrimaries_ITU_R_709_2", "kCVImageBufferTransferFunction_ITU_R_709_2" and
// "kCVImageBufferYCbCrMatrix_ITU_R_601_4".
#pragma once

#include <stddef.h>

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

CF_ASSUME_NONNULL_BEGIN

typedef struct __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

typedef int32_t CVReturn;
typedef uint64_t CVOptionFlags;
typedef CVOptionFlags CVPixelBufferLockFlags;
typedef struct __CVPixelBufferPool* CVPixelBufferPoolRef;

enum : OSType { kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066 };  // '420f'
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVPixelBufferPixelFormatTypeKey;
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVPixelBufferWidthKey;
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVPixelBufferHeightKey;
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVImageBufferColorPrimaries_ITU_R_709_2;
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVImageBufferTransferFunction_ITU_R_709_2;
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCVImageBufferYCbCrMatrix_ITU_R_601_4;

API_AVAILABLE(macos(10.4))
CVReturn CVPixelBufferPoolCreatePixelBuffer(CFAllocatorRef _Nullable allocator,
                                            CVPixelBufferPoolRef pixelBufferPool,
                                            CVPixelBufferRef _Nullable* _Nonnull pixelBufferOut);
API_AVAILABLE(macos(10.4))
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef pixelBuffer, CVPixelBufferLockFlags lockFlags);
API_AVAILABLE(macos(10.4))
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef pixelBuffer,
                                        CVPixelBufferLockFlags unlockFlags);
API_AVAILABLE(macos(10.4))
void* _Nullable CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
API_AVAILABLE(macos(10.4))
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef pixelBuffer, size_t planeIndex);
API_AVAILABLE(macos(10.4)) size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
API_AVAILABLE(macos(10.4)) size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);

CF_ASSUME_NONNULL_END

}  // extern "C"
