// Core Video as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Core Video documentation pages "CVImageBuffer" (CVImageBufferRef
// is a CVBufferRef), "CVPixelBuffer" (CVPixelBufferRef is a CVImageBufferRef),
// "CVPixelBufferGetWidth(_:)" and "CVPixelBufferGetHeight(_:)".
#pragma once

#include <stddef.h>

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

CF_ASSUME_NONNULL_BEGIN

typedef struct __CVBuffer* CVBufferRef;
typedef CVBufferRef CVImageBufferRef;
typedef CVImageBufferRef CVPixelBufferRef;

API_AVAILABLE(macos(10.4)) size_t CVPixelBufferGetWidth(CVPixelBufferRef pixelBuffer);
API_AVAILABLE(macos(10.4)) size_t CVPixelBufferGetHeight(CVPixelBufferRef pixelBuffer);

CF_ASSUME_NONNULL_END

}  // extern "C"
