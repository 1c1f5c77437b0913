// AVFoundation as far as murmelo uses it, for the declared surface of tests/apple-sdk (see
// README.md there): AVFAudio, which it includes, and capture authorization. Follows the
// AVFoundation documentation pages "AVMediaType", "audio" (AVMediaTypeAudio),
// "AVAuthorizationStatus", "authorizationStatus(for:)" and "requestAccess(for:completionHandler:)"
// (the handler runs on an arbitrary queue).
#pragma once

#include <AVFAudio/AVFAudio.h>
#include <Foundation/Foundation.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

typedef NSString* AVMediaType;
API_AVAILABLE(macos(10.7)) extern const AVMediaType AVMediaTypeAudio;

enum AVAuthorizationStatus : NSInteger {
  AVAuthorizationStatusNotDetermined = 0,
  AVAuthorizationStatusRestricted = 1,
  AVAuthorizationStatusDenied = 2,
  AVAuthorizationStatusAuthorized = 3,
};

API_AVAILABLE(macos(10.7))
@interface AVCaptureDevice : NSObject
+ (AVAuthorizationStatus)authorizationStatusForMediaType:(AVMediaType)mediaType API_AVAILABLE(macos(10.14));
+ (void)requestAccessForMediaType:(AVMediaType)mediaType
                completionHandler:(void (^)(BOOL granted))handler API_AVAILABLE(macos(10.14));
@end

NS_ASSUME_NONNULL_END

#endif
