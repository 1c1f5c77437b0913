// The Speech framework as far as murmelo uses it, for the declared surface of tests/apple-sdk
// (see README.md there). Each declaration follows the Speech documentation page named beside it;
// the framework arrived on macOS in 10.15.
#pragma once

#include <AVFAudio/AVFAudio.h>
#include <Foundation/Foundation.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

// "SFSpeechRecognizerAuthorizationStatus"
enum SFSpeechRecognizerAuthorizationStatus : NSInteger {
  SFSpeechRecognizerAuthorizationStatusNotDetermined = 0,
  SFSpeechRecognizerAuthorizationStatusDenied = 1,
  SFSpeechRecognizerAuthorizationStatusRestricted = 2,
  SFSpeechRecognizerAuthorizationStatusAuthorized = 3,
};

// "SFTranscription": formattedString
API_AVAILABLE(macos(10.15))
@interface SFTranscription : NSObject
@property(readonly, copy) NSString* formattedString;
@end

// "SFSpeechRecognitionResult": bestTranscription, isFinal
API_AVAILABLE(macos(10.15))
@interface SFSpeechRecognitionResult : NSObject
@property(readonly, copy) SFTranscription* bestTranscription;
@property(readonly, getter=isFinal) BOOL final;
@end

// "SFSpeechRecognitionRequest": shouldReportPartialResults, requiresOnDeviceRecognition,
// addsPunctuation (macOS 13)
API_AVAILABLE(macos(10.15))
@interface SFSpeechRecognitionRequest : NSObject
@property(assign) BOOL shouldReportPartialResults;
@property(assign) BOOL requiresOnDeviceRecognition;
@property(assign) BOOL addsPunctuation API_AVAILABLE(macos(13.0));
@end

// "SFSpeechAudioBufferRecognitionRequest": "append(_:)", "endAudio()", nativeAudioFormat
API_AVAILABLE(macos(10.15))
@interface SFSpeechAudioBufferRecognitionRequest : SFSpeechRecognitionRequest
- (void)appendAudioPCMBuffer:(AVAudioPCMBuffer*)audioPCMBuffer;
- (void)endAudio;
@property(readonly) AVAudioFormat* nativeAudioFormat;
@end

// "SFSpeechRecognitionTask": "cancel()", "finish()"
API_AVAILABLE(macos(10.15))
@interface SFSpeechRecognitionTask : NSObject
- (void)cancel;
- (void)finish;
@end

// "SFSpeechRecognizer": "supportedLocales()", "authorizationStatus()", "requestAuthorization(_:)",
// "init(locale:)" (nil for a locale it does not support at all), isAvailable,
// supportsOnDeviceRecognition, locale, "recognitionTask(with:resultHandler:)"
API_AVAILABLE(macos(10.15))
@interface SFSpeechRecognizer : NSObject
+ (NSSet<NSLocale*>*)supportedLocales;
+ (SFSpeechRecognizerAuthorizationStatus)authorizationStatus;
+ (void)requestAuthorization:(void (^)(SFSpeechRecognizerAuthorizationStatus status))handler;
- (nullable instancetype)initWithLocale:(NSLocale*)locale;
@property(readonly, getter=isAvailable) BOOL available;
@property(assign) BOOL supportsOnDeviceRecognition;
@property(readonly, copy) NSLocale* locale;
- (SFSpeechRecognitionTask*)recognitionTaskWithRequest:(SFSpeechRecognitionRequest*)request
                                         resultHandler:(void (^)(SFSpeechRecognitionResult* _Nullable result,
                                                                 NSError* _Nullable error))resultHandler;
@end

NS_ASSUME_NONNULL_END

#endif
