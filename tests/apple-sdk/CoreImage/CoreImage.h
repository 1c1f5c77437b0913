// Core Image as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Core Image documentation pages "CIImage",
// "init(cvImageBuffer:)", "CIContext", "init(options:)", "CIContextOption",
// "useSoftwareRenderer", "CIImageRepresentationOption" and
// "jpegRepresentation(of:colorSpace:options:)" (nil when the image cannot be encoded).
#pragma once

#include <CoreGraphics/CoreGraphics.h>
#include <CoreVideo/CoreVideo.h>
#include <Foundation/Foundation.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

typedef NSString* CIContextOption;
typedef NSString* CIImageRepresentationOption;
API_AVAILABLE(macos(10.4)) extern const CIContextOption kCIContextUseSoftwareRenderer;

API_AVAILABLE(macos(10.4))
@interface CIImage : NSObject <NSCopying>
- (instancetype)initWithCVImageBuffer:(CVImageBufferRef)imageBuffer API_AVAILABLE(macos(10.4));
@end

API_AVAILABLE(macos(10.4))
@interface CIContext : NSObject
- (instancetype)initWithOptions:(nullable NSDictionary<CIContextOption, id>*)options
    API_AVAILABLE(macos(10.11));
- (nullable NSData*)JPEGRepresentationOfImage:(CIImage*)image
                                   colorSpace:(CGColorSpaceRef)colorSpace
                                      options:(NSDictionary<CIImageRepresentationOption, id>*)options
    API_AVAILABLE(macos(10.12));
@end

NS_ASSUME_NONNULL_END

#endif
