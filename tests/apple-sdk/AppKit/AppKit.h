// AppKit as far as lenstrap uses it, for the declared surface of tests/apple-sdk (see README.md
// there). Follows the AppKit documentation pages "NSRunningApplication",
// "init(processIdentifier:)" (nil when no application has that process id), "bundleIdentifier"
// (nil for a process without a bundle), "NSApplication" and "shared" (sharedApplication, which
// makes the application object and its connection to the window server).
#pragma once

#include <sys/types.h>

#include <CoreGraphics/CoreGraphics.h>
#include <Foundation/Foundation.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

API_AVAILABLE(macos(10.6))
@interface NSRunningApplication : NSObject
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@property(readonly, nullable, copy) NSString* bundleIdentifier;
@property(readonly, nullable, copy) NSString* localizedName;
@property(readonly) pid_t processIdentifier;
@end

@interface NSApplication : NSObject
@property(class, readonly, strong) NSApplication* sharedApplication;
@end

NS_ASSUME_NONNULL_END

#endif
