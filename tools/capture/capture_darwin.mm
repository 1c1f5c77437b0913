// The macOS capture stream (stream.h's CapturePlatform on ScreenCaptureKit): an SCStream of the
// chosen window alone, configured from the StreamConfig, whose screen samples arrive on a serial
// dispatch queue labelled "lenstrap" (which plays the serial worker's part here) and are encoded
// by CoreImage in a hardware-rendering context, in the device RGB colour space. The stream's stop
// reaches the delegate from a platform queue. Only reads the platform's values into samples;
// every decision is made in the portable files.
#import <CoreImage/CoreImage.h>
#import <CoreMedia/CoreMedia.h>
#import <CoreVideo/CoreVideo.h>
#import <Foundation/Foundation.h>
#import <ImageIO/ImageIO.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "capture/stream.h"

using lenstrap::Sample;
using lenstrap::StreamDelegate;
using lenstrap::StreamOutput;

namespace {

std::string text(NSString* s) {
  const char* utf8 = s != nil ? s.UTF8String : nullptr;
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

}  // namespace

// The Objective-C face of the stream's output and delegate, forwarding to the portable objects.
API_AVAILABLE(macos(12.3))
@interface LenstrapStreamBridge : NSObject <SCStreamOutput, SCStreamDelegate>
- (instancetype)initWithDelegate:(StreamDelegate*)delegate;
- (instancetype)init NS_UNAVAILABLE;
@property(nonatomic, assign) StreamOutput* output;
@end

@implementation LenstrapStreamBridge {
  StreamDelegate* _delegate;
}

- (instancetype)initWithDelegate:(StreamDelegate*)delegate {
  if ((self = [super init])) _delegate = delegate;
  return self;
}

- (void)stream:(SCStream*)stream
    didOutputSampleBuffer:(CMSampleBufferRef)sampleBuffer
                   ofType:(SCStreamOutputType)type {
  Sample s;
  s.screen = type == SCStreamOutputTypeScreen;
  s.valid = s.screen && CMSampleBufferIsValid(sampleBuffer);
  if (s.valid) {
    CFArrayRef attachments = CMSampleBufferGetSampleAttachmentsArray(sampleBuffer, false);
    if (attachments != nullptr && CFArrayGetCount(attachments) > 0) {
      NSDictionary* first = (__bridge NSDictionary*)CFArrayGetValueAtIndex(attachments, 0);
      id status = first[SCStreamFrameInfoStatus];
      if ([status isKindOfClass:[NSNumber class]]) s.status = [status longLongValue];
    }
    CVImageBufferRef image = CMSampleBufferGetImageBuffer(sampleBuffer);
    s.image = image;
    if (image != nullptr) {
      s.width = static_cast<int>(CVPixelBufferGetWidth(image));
      s.height = static_cast<int>(CVPixelBufferGetHeight(image));
    }
  }
  if (self.output != nullptr) self.output->streamSample(s);
}

- (void)stream:(SCStream*)stream didStopWithError:(NSError*)error {
  _delegate->streamStopped(text(error.localizedDescription));
}

@end

namespace lenstrap {

namespace {

class CoreImageEncoder final : public JpegEncoder {
 public:
  CoreImageEncoder()
      : ci_([[CIContext alloc] initWithOptions:
                                   @{kCIContextUseSoftwareRenderer : @NO}]),
        cs_(CGColorSpaceCreateDeviceRGB()) {}
  ~CoreImageEncoder() override { CGColorSpaceRelease(cs_); }

  base::Result<std::string> encode(const Sample& s, double quality) override {
    @autoreleasepool {
      auto buffer = static_cast<CVImageBufferRef>(const_cast<void*>(s.image));
      if (buffer == nullptr) return base::fail("no image buffer");
      CIImage* image = [[CIImage alloc] initWithCVImageBuffer:buffer];
      NSDictionary* options =
          @{(__bridge NSString*)kCGImageDestinationLossyCompressionQuality : @(quality)};
      NSData* jpeg = [ci_ JPEGRepresentationOfImage:image colorSpace:cs_ options:options];
      if (jpeg == nil) return std::string();
      return std::string(static_cast<const char*>(jpeg.bytes), jpeg.length);
    }
  }

 private:
  CIContext* ci_;
  CGColorSpaceRef cs_;
};

class API_AVAILABLE(macos(12.3)) DarwinStream final : public CaptureStream {
 public:
  DarwinStream(SCStream* stream, LenstrapStreamBridge* bridge, const StreamConfig& cfg)
      : stream_(stream), bridge_(bridge), cfg_(cfg) {}

  const StreamConfig& config() const override { return cfg_; }

  base::Result<> addOutput(StreamOutput& output, base::SerialWorker&) override {
    bridge_.output = &output;
    dispatch_queue_t queue = dispatch_queue_create("lenstrap", nullptr);
    NSError* error = nil;
    if (![stream_ addStreamOutput:bridge_
                             type:SCStreamOutputTypeScreen
               sampleHandlerQueue:queue
                            error:&error])
      return base::fail(text(error.localizedDescription));
    return {};
  }

  void startCapture(std::function<void(base::Result<>)> done) override {
    [stream_ startCaptureWithCompletionHandler:^(NSError* error) {
      if (error != nil) return done(base::fail(text(error.localizedDescription)));
      done({});
    }];
  }

 private:
  SCStream* stream_;
  LenstrapStreamBridge* bridge_;
  StreamConfig cfg_;
};

class DarwinPlatform final : public CapturePlatform {
 public:
  base::Result<std::unique_ptr<CaptureStream>> makeStream(const CaptureTarget& target,
                                                          const StreamConfig& cfg,
                                                          StreamDelegate& delegate) override {
    if (@available(macOS 12.3, *)) {
      // The SCWindow of the answer the selection chose (windows_darwin.mm keeps it in the
      // record): asking ScreenCaptureKit again from inside that answer's completion would wait on
      // the queue that delivers it.
      auto* window = (__bridge SCWindow*)target.handle.get();
      if (window == nil)
        return base::fail(fmt::format("window {} is no longer on screen", target.windowID));
      SCContentFilter* filter = [[SCContentFilter alloc] initWithDesktopIndependentWindow:window];
      SCStreamConfiguration* c = [[SCStreamConfiguration alloc] init];
      c.minimumFrameInterval = CMTimeMake(cfg.intervalValue, cfg.intervalTimescale);
      c.queueDepth = cfg.queueDepth;
      c.showsCursor = cfg.showsCursor;
      c.pixelFormat = cfg.pixelFormat;
      c.width = static_cast<size_t>(cfg.width);
      c.height = static_cast<size_t>(cfg.height);
      StreamConfig used = cfg;
      used.width = static_cast<std::int64_t>(c.width);
      used.height = static_cast<std::int64_t>(c.height);
      auto* bridge = [[LenstrapStreamBridge alloc] initWithDelegate:&delegate];
      SCStream* stream = [[SCStream alloc] initWithFilter:filter configuration:c delegate:bridge];
      return std::make_unique<DarwinStream>(stream, bridge, used);
    }
    return base::fail("ScreenCaptureKit requires macOS 12.3+");
  }

  JpegEncoder& encoder() override { return encoder_; }

 private:
  CoreImageEncoder encoder_;
};

}  // namespace

base::Result<std::unique_ptr<CapturePlatform>> openCapturePlatform() {
  return std::make_unique<DarwinPlatform>();
}

}  // namespace lenstrap
