// ScreenCaptureKit as far as lenstrap uses it, for the declared surface of tests/apple-sdk (see
// README.md there). Each declaration follows the ScreenCaptureKit documentation page named beside
// it; the whole framework arrived in macOS 12.3.
#pragma once

#include <sys/types.h>

#include <CoreGraphics/CoreGraphics.h>
#include <CoreMedia/CoreMedia.h>
#include <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

// "SCRunningApplication": bundleIdentifier, applicationName, processID
API_AVAILABLE(macos(12.3))
@interface SCRunningApplication : NSObject
@property(readonly) NSString* bundleIdentifier;
@property(readonly) NSString* applicationName;
@property(readonly) pid_t processID;
@end

// "SCWindow": windowID, frame, title (nil for an untitled window), windowLayer,
// owningApplication (nil when no app owns it), onScreen
API_AVAILABLE(macos(12.3))
@interface SCWindow : NSObject
@property(readonly) CGWindowID windowID;
@property(readonly) CGRect frame;
@property(readonly, nullable) NSString* title;
@property(readonly) NSInteger windowLayer;
@property(readonly, nullable) SCRunningApplication* owningApplication;
@property(readonly, getter=isOnScreen) BOOL onScreen;
@end

// "SCShareableContent": windows; "getExcludingDesktopWindows(_:onScreenWindowsOnly:
// completionHandler:)" answers with the content, or nil and an error.
API_AVAILABLE(macos(12.3))
@interface SCShareableContent : NSObject
@property(readonly) NSArray<SCWindow*>* windows;
+ (void)getShareableContentExcludingDesktopWindows:(BOOL)excludeDesktopWindows
                               onScreenWindowsOnly:(BOOL)onScreenWindowsOnly
                                 completionHandler:(void (^)(SCShareableContent* _Nullable shareableContent,
                                                             NSError* _Nullable error))completionHandler;
@end

// "SCContentFilter", "init(desktopIndependentWindow:)"
API_AVAILABLE(macos(12.3))
@interface SCContentFilter : NSObject
- (instancetype)initWithDesktopIndependentWindow:(SCWindow*)window;
@end

// "SCStreamConfiguration": width, height, minimumFrameInterval, pixelFormat, queueDepth,
// showsCursor
API_AVAILABLE(macos(12.3))
@interface SCStreamConfiguration : NSObject
@property(assign) size_t width;
@property(assign) size_t height;
@property(assign) CMTime minimumFrameInterval;
@property(assign) OSType pixelFormat;
@property(assign) NSInteger queueDepth;
@property(assign) BOOL showsCursor;
@end

// "SCStreamOutputType"
enum SCStreamOutputType : NSInteger {
  SCStreamOutputTypeScreen = 0,
  SCStreamOutputTypeAudio = 1,
  SCStreamOutputTypeMicrophone API_AVAILABLE(macos(15.0)) = 2,
};

// "SCStreamFrameInfo", "status" (SCStreamFrameInfoStatus: an NSNumber holding an SCFrameStatus)
typedef NSString* SCStreamFrameInfo;
API_AVAILABLE(macos(12.3)) extern const SCStreamFrameInfo SCStreamFrameInfoStatus;

// "SCFrameStatus"
enum SCFrameStatus : NSInteger {
  SCFrameStatusComplete = 0,
  SCFrameStatusIdle = 1,
  SCFrameStatusBlank = 2,
  SCFrameStatusSuspended = 3,
  SCFrameStatusStarted = 4,
  SCFrameStatusStopped = 5,
};

@class SCStream;

// "SCStreamOutput": "stream(_:didOutputSampleBuffer:of:)"
API_AVAILABLE(macos(12.3))
@protocol SCStreamOutput <NSObject>
@optional
- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type;
@end

// "SCStreamDelegate": "stream(_:didStopWithError:)"
API_AVAILABLE(macos(12.3))
@protocol SCStreamDelegate <NSObject>
@optional
- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error;
@end

// "SCStream": "init(filter:configuration:delegate:)", "addStreamOutput(_:type:
// sampleHandlerQueue:)" (NO and an error when the output cannot be added),
// "startCapture(completionHandler:)" (nil error on success)
API_AVAILABLE(macos(12.3))
@interface SCStream : NSObject
- (instancetype)initWithFilter:(SCContentFilter*)contentFilter
                 configuration:(SCStreamConfiguration*)streamConfig
                      delegate:(nullable id<SCStreamDelegate>)delegate;
- (BOOL)addStreamOutput:(id<SCStreamOutput>)output
                   type:(SCStreamOutputType)type
     sampleHandlerQueue:(nullable dispatch_queue_t)sampleHandlerQueue
                  error:(NSError* _Nullable* _Nullable)error;
- (void)startCaptureWithCompletionHandler:(nullable void (^)(NSError* _Nullable error))completionHandler;
@end

NS_ASSUME_NONNULL_END

#endif
