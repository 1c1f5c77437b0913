// AVFAudio as far as murmelo uses it, for the declared surface of tests/apple-sdk (see README.md
// there). Each declaration follows the AVFAudio documentation page named beside it (signature,
// nullability, availability).
#pragma once

#include <stdint.h>

#include <Foundation/Foundation.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

// "AVAudioFrameCount", "AVAudioPacketCount", "AVAudioFramePosition", "AVAudioChannelCount",
// "AVAudioNodeBus"
typedef uint32_t AVAudioFrameCount;
typedef uint32_t AVAudioPacketCount;
typedef int64_t AVAudioFramePosition;
typedef uint32_t AVAudioChannelCount;
typedef NSUInteger AVAudioNodeBus;

// "AVAudioCommonFormat"
enum AVAudioCommonFormat : NSUInteger {
  AVAudioOtherFormat = 0,
  AVAudioPCMFormatFloat32 = 1,
  AVAudioPCMFormatFloat64 = 2,
  AVAudioPCMFormatInt16 = 3,
  AVAudioPCMFormatInt32 = 4,
};

// "AVAudioFormat": "init(commonFormat:sampleRate:channels:interleaved:)" (nil for a format it
// cannot describe, such as more than two channels without a channel layout), sampleRate,
// channelCount, commonFormat, isInterleaved, settings
API_AVAILABLE(macos(10.10))
@interface AVAudioFormat : NSObject
- (nullable instancetype)initWithCommonFormat:(AVAudioCommonFormat)format
                                   sampleRate:(double)sampleRate
                                     channels:(AVAudioChannelCount)channels
                                  interleaved:(BOOL)interleaved;
@property(readonly) double sampleRate;
@property(readonly) AVAudioChannelCount channelCount;
@property(readonly) AVAudioCommonFormat commonFormat;
@property(readonly, getter=isInterleaved) BOOL interleaved;
@property(readonly) NSDictionary<NSString*, id>* settings;
@end

// "AVAudioBuffer": format
API_AVAILABLE(macos(10.10))
@interface AVAudioBuffer : NSObject <NSCopying>
@property(readonly) AVAudioFormat* format;
@end

// "AVAudioPCMBuffer": "init(pcmFormat:frameCapacity:)" (nil when the format is not PCM or the
// capacity too large), frameCapacity, frameLength, floatChannelData and int16ChannelData (nil
// unless the format has that sample type)
API_AVAILABLE(macos(10.10))
@interface AVAudioPCMBuffer : AVAudioBuffer
- (nullable instancetype)initWithPCMFormat:(AVAudioFormat*)format frameCapacity:(AVAudioFrameCount)frameCapacity;
@property(readonly) AVAudioFrameCount frameCapacity;
@property(assign) AVAudioFrameCount frameLength;
@property(readonly) float* _Nonnull const* _Nullable floatChannelData;
@property(readonly) int16_t* _Nonnull const* _Nullable int16ChannelData;
@end

// "AVAudioTime"
API_AVAILABLE(macos(10.10))
@interface AVAudioTime : NSObject
@end

// "AVAudioFile": "init(forReading:commonFormat:interleaved:)", "init(forWriting:settings:
// commonFormat:interleaved:)" (nil and an error when the file cannot be opened),
// processingFormat, length, framePosition, "read(into:frameCount:)", "write(from:)", "close()"
// (macOS 15: completes a file written to)
API_AVAILABLE(macos(10.10))
@interface AVAudioFile : NSObject
- (nullable instancetype)initForReading:(NSURL*)fileURL
                           commonFormat:(AVAudioCommonFormat)format
                            interleaved:(BOOL)interleaved
                                  error:(NSError* _Nullable* _Nullable)outError;
- (nullable instancetype)initForWriting:(NSURL*)fileURL
                               settings:(NSDictionary<NSString*, id>*)settings
                           commonFormat:(AVAudioCommonFormat)format
                            interleaved:(BOOL)interleaved
                                  error:(NSError* _Nullable* _Nullable)outError;
@property(readonly) AVAudioFormat* processingFormat;
@property(readonly) AVAudioFramePosition length;
@property(assign) AVAudioFramePosition framePosition;
- (BOOL)readIntoBuffer:(AVAudioPCMBuffer*)buffer
            frameCount:(AVAudioFrameCount)frames
                 error:(NSError* _Nullable* _Nullable)outError;
- (BOOL)writeFromBuffer:(const AVAudioPCMBuffer*)buffer error:(NSError* _Nullable* _Nullable)outError;
- (void)close API_AVAILABLE(macos(15.0));
@end

// "AVAudioConverterInputStatus", "AVAudioConverterOutputStatus", "AVAudioConverterInputBlock",
// "AVAudioConverter", "init(from:to:)" (nil when the formats cannot be converted),
// "convert(to:error:withInputFrom:)"
enum AVAudioConverterInputStatus : NSInteger {
  AVAudioConverterInputStatus_HaveData = 0,
  AVAudioConverterInputStatus_NoDataNow = 1,
  AVAudioConverterInputStatus_EndOfStream = 2,
};
enum AVAudioConverterOutputStatus : NSInteger {
  AVAudioConverterOutputStatus_HaveData = 0,
  AVAudioConverterOutputStatus_InputRanDry = 1,
  AVAudioConverterOutputStatus_EndOfStream = 2,
  AVAudioConverterOutputStatus_Error = 3,
};
typedef AVAudioBuffer* _Nullable (^AVAudioConverterInputBlock)(AVAudioPacketCount inNumberOfPackets,
                                                               AVAudioConverterInputStatus* outStatus);
API_AVAILABLE(macos(10.11))
@interface AVAudioConverter : NSObject
- (nullable instancetype)initFromFormat:(AVAudioFormat*)fromFormat toFormat:(AVAudioFormat*)toFormat;
- (AVAudioConverterOutputStatus)convertToBuffer:(AVAudioBuffer*)outputBuffer
                                          error:(NSError* _Nullable* _Nullable)outError
                             withInputFromBlock:(AVAudioConverterInputBlock)inputBlock;
@end

// "AVAudioNodeTapBlock", "AVAudioNode": "outputFormat(forBus:)",
// "installTap(onBus:bufferSize:format:block:)" (deprecated in macOS 27 for
// "installTapOnBus:bufferSize:format:error:block:", which reports why it failed; the supported
// buffer size is 100 to 400 ms), "removeTap(onBus:)"
typedef void (^AVAudioNodeTapBlock)(AVAudioPCMBuffer* buffer, AVAudioTime* when);
API_AVAILABLE(macos(10.10))
@interface AVAudioNode : NSObject
- (AVAudioFormat*)outputFormatForBus:(AVAudioNodeBus)bus;
- (void)installTapOnBus:(AVAudioNodeBus)bus
             bufferSize:(AVAudioFrameCount)bufferSize
                 format:(nullable AVAudioFormat*)format
                  block:(AVAudioNodeTapBlock)tapBlock
    API_DEPRECATED("installTapOnBus:bufferSize:format:error:block:", macos(10.10, 27.0));
- (BOOL)installTapOnBus:(AVAudioNodeBus)bus
             bufferSize:(AVAudioFrameCount)bufferSize
                 format:(nullable AVAudioFormat*)format
                  error:(NSError* _Nullable* _Nullable)outError
                  block:(AVAudioNodeTapBlock)tapBlock API_AVAILABLE(macos(27.0));
- (void)removeTapOnBus:(AVAudioNodeBus)bus;
@end

// "AVAudioIONode", "AVAudioInputNode"
API_AVAILABLE(macos(10.10))
@interface AVAudioIONode : AVAudioNode
@end
API_AVAILABLE(macos(10.10))
@interface AVAudioInputNode : AVAudioIONode
@end

// "AVAudioEngine": inputNode, "prepare()", "start()" (NO and an error when it cannot start),
// isRunning, "stop()"
API_AVAILABLE(macos(10.10))
@interface AVAudioEngine : NSObject
@property(readonly) AVAudioInputNode* inputNode;
- (void)prepare;
- (BOOL)startAndReturnError:(NSError* _Nullable* _Nullable)outError;
@property(readonly, getter=isRunning) BOOL running;
- (void)stop;
@end

// "AVSpeechSynthesisVoice": "init(language:)" (nil for a language no voice speaks)
API_AVAILABLE(macos(10.14))
@interface AVSpeechSynthesisVoice : NSObject
+ (nullable AVSpeechSynthesisVoice*)voiceWithLanguage:(nullable NSString*)languageCode;
@end

// "AVSpeechUtterance": "init(string:)", voice, rate; "AVSpeechUtteranceMinimumSpeechRate",
// "AVSpeechUtteranceMaximumSpeechRate"
API_AVAILABLE(macos(10.14)) extern const float AVSpeechUtteranceMinimumSpeechRate;
API_AVAILABLE(macos(10.14)) extern const float AVSpeechUtteranceMaximumSpeechRate;
API_AVAILABLE(macos(10.14))
@interface AVSpeechUtterance : NSObject <NSCopying>
+ (instancetype)speechUtteranceWithString:(NSString*)string;
@property(nullable, retain) AVSpeechSynthesisVoice* voice;
@property(assign) float rate;
@end

@class AVSpeechSynthesizer;

// "AVSpeechSynthesizerDelegate": "speechSynthesizer(_:didStart:)",
// "speechSynthesizer(_:willSpeakRangeOfSpeechString:utterance:)",
// "speechSynthesizer(_:didFinish:)", "speechSynthesizer(_:didCancel:)"
API_AVAILABLE(macos(10.14))
@protocol AVSpeechSynthesizerDelegate <NSObject>
@optional
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didStartSpeechUtterance:(AVSpeechUtterance*)utterance;
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didFinishSpeechUtterance:(AVSpeechUtterance*)utterance;
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer didCancelSpeechUtterance:(AVSpeechUtterance*)utterance;
- (void)speechSynthesizer:(AVSpeechSynthesizer*)synthesizer
    willSpeakRangeOfSpeechString:(NSRange)characterRange
                       utterance:(AVSpeechUtterance*)utterance;
@end

// "AVSpeechSynthesizer": delegate, "speak(_:)", "write(_:toBufferCallback:)" and its
// "AVSpeechSynthesizer.BufferCallback"
typedef void (^AVSpeechSynthesizerBufferCallback)(AVAudioBuffer* buffer);
API_AVAILABLE(macos(10.14))
@interface AVSpeechSynthesizer : NSObject
@property(nullable, weak) id<AVSpeechSynthesizerDelegate> delegate;
- (void)speakUtterance:(AVSpeechUtterance*)utterance;
- (void)writeUtterance:(AVSpeechUtterance*)utterance
      toBufferCallback:(AVSpeechSynthesizerBufferCallback)bufferCallback API_AVAILABLE(macos(10.15));
@end

NS_ASSUME_NONNULL_END

#endif
