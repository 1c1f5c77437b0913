// The permission layer on macOS: AVFoundation's capture authorization and the Speech framework's
// recognition authorization, each mapped by its named values (the two services number them
// differently).
#import <AVFoundation/AVFoundation.h>
#import <Speech/Speech.h>

#include <memory>

#include "speech/permissions.h"

namespace murmelo {
namespace {

Authorization fromCapture(AVAuthorizationStatus s) {
  switch (s) {
    case AVAuthorizationStatusAuthorized:
      return Authorization::authorized;
    case AVAuthorizationStatusDenied:
      return Authorization::denied;
    case AVAuthorizationStatusRestricted:
      return Authorization::restricted;
    default:
      return Authorization::notDetermined;
  }
}

Authorization fromSpeech(SFSpeechRecognizerAuthorizationStatus s) {
  switch (s) {
    case SFSpeechRecognizerAuthorizationStatusAuthorized:
      return Authorization::authorized;
    case SFSpeechRecognizerAuthorizationStatusDenied:
      return Authorization::denied;
    case SFSpeechRecognizerAuthorizationStatusRestricted:
      return Authorization::restricted;
    default:
      return Authorization::notDetermined;
  }
}

class DarwinPermissions : public PermissionPlatform {
 public:
  Authorization micAuthorization() override {
    return fromCapture([AVCaptureDevice authorizationStatusForMediaType:AVMediaTypeAudio]);
  }
  Authorization speechAuthorization() override {
    return fromSpeech([SFSpeechRecognizer authorizationStatus]);
  }
  void requestMic(std::function<void()> answered) override {
    auto done = std::make_shared<std::function<void()>>(std::move(answered));
    [AVCaptureDevice requestAccessForMediaType:AVMediaTypeAudio
                             completionHandler:^(BOOL granted) {
                               (void)granted;  // the status record reports the answer
                               (*done)();
                             }];
  }
  void requestSpeech(std::function<void()> answered) override {
    auto done = std::make_shared<std::function<void()>>(std::move(answered));
    [SFSpeechRecognizer requestAuthorization:^(SFSpeechRecognizerAuthorizationStatus status) {
      (void)status;  // the status record reports the answer
      (*done)();
    }];
  }
};

}  // namespace

PermissionPlatform& platformPermissions() {
  static DarwinPermissions p;
  return p;
}

}  // namespace murmelo
