// Core Graphics as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Each declaration follows the Core Graphics documentation page named beside it
// (the "Quartz Window Services" pages for the window list and its keys).
#pragma once

#include <stdint.h>

#include <CoreFoundation/CoreFoundation.h>

extern "C" {

CF_ASSUME_NONNULL_BEGIN

// "CGFloat": a double on 64-bit systems. "CGPoint", "CGSize", "CGRect"
typedef double CGFloat;
struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
// "CGRectMakeWithDictionaryRepresentation(_:_:)": false when the dictionary holds no rectangle.
bool CGRectMakeWithDictionaryRepresentation(CFDictionaryRef _Nullable dict, CGRect* _Nullable rect);

// "CGColorSpaceRef", "CGColorSpaceCreateDeviceRGB()", "CGColorSpaceRelease(_:)"
typedef struct CGColorSpace* CGColorSpaceRef;
CGColorSpaceRef _Nullable CGColorSpaceCreateDeviceRGB(void) CF_RETURNS_RETAINED;
void CGColorSpaceRelease(CGColorSpaceRef _Nullable space);

// "CGDirectDisplayID", "CGMainDisplayID()"
typedef uint32_t CGDirectDisplayID;
CGDirectDisplayID CGMainDisplayID(void);

// "CGWindowID", "kCGNullWindowID", "CGWindowListOption", "CGWindowListCopyWindowInfo(_:_:)"
typedef uint32_t CGWindowID;
#define kCGNullWindowID ((CGWindowID)0)
typedef uint32_t CGWindowListOption;
enum : uint32_t {
  kCGWindowListOptionAll = 0,
  kCGWindowListOptionOnScreenOnly = (1 << 0),
  kCGWindowListOptionOnScreenAboveWindow = (1 << 1),
  kCGWindowListOptionOnScreenBelowWindow = (1 << 2),
  kCGWindowListOptionIncludingWindow = (1 << 3),
  kCGWindowListExcludeDesktopElements = (1 << 4),
};
API_AVAILABLE(macos(10.5))
CFArrayRef _Nullable CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow)
    CF_RETURNS_RETAINED;

// The window dictionary's keys: "kCGWindowNumber", "kCGWindowLayer", "kCGWindowBounds",
// "kCGWindowOwnerPID", "kCGWindowOwnerName", "kCGWindowName".
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowNumber;
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowLayer;
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowBounds;
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowOwnerPID;
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowOwnerName;
API_AVAILABLE(macos(10.5)) extern const CFStringRef kCGWindowName;

CF_ASSUME_NONNULL_END

}  // extern "C"
