// Permission states, the status record and `request`, over two small interfaces: the platform's
// permissions, which report the platform's own authorization codes already mapped by meaning (the
// services number them differently), and what recognition the session's platform offers. This
// unit turns them into the states the host sees. Calls on the main thread; nothing here blocks
// except what the platform's queries do (they are quick).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "speech/events.h"

namespace murmelo {

// An authorization answer by meaning; `notDetermined` stands for every code the mapping does
// not know as well.
enum class Authorization { notDetermined, denied, restricted, authorized };

class PermissionPlatform {
 public:
  virtual ~PermissionPlatform() = default;
  virtual Authorization micAuthorization() = 0;
  virtual Authorization speechAuthorization() = 0;
  // Ask the user; `answered` runs once, on any thread, whatever the answer.
  virtual void requestMic(std::function<void()> answered) = 0;
  virtual void requestSpeech(std::function<void()> answered) = 0;
};

// What the status record and `request` ask of recognition. The session's RecognitionPlatform
// (recognize/recognizer.h) answers from what it found once, when the session made it.
class RecognitionAvailability {
 public:
  virtual ~RecognitionAvailability() = default;
  // Whether the on-device analyzer engine is available (it needs no speech permission).
  virtual bool analyzerAvailable() = 0;
  // Whether a legacy recognizer for `locale` ("en_US") exists and reports itself available.
  virtual bool legacyRecognizerAvailable(const std::string& locale) = 0;
};

// The microphone's state on a system that asks nobody: granted unless opening the capture device
// was refused (`rc`, what the open returned as ALSA returns it: 0 or a negated errno, is -EACCES
// or -EPERM). A missing or busy device is no refusal; listening reports it when it starts the
// microphone.
Authorization fromDeviceOpen(int rc);

// The layer of the platform this program was built for; lives for the whole process.
PermissionPlatform& platformPermissions();

// "granted", "denied", "restricted" or "ask".
std::string_view stateName(Authorization a);

std::string micState(PermissionPlatform& p);
// "not_needed" when the analyzer is available, else the speech authorization's state.
std::string speechState(PermissionPlatform& p, RecognitionAvailability& r);

// The status record; "listen" asks about the user's current locale `currentLocale`, which may
// differ from "--locale".
Event statusRecord(PermissionPlatform& p, RecognitionAvailability& r,
                   const std::string& currentLocale);

// Starts the request for `word` ("speech", anything else the microphone); `answered` runs once,
// on any thread, when there is an answer: at once for "speech" when the analyzer needs none.
void request(PermissionPlatform& p, RecognitionAvailability& r, std::string_view word,
             std::function<void()> answered);

}  // namespace murmelo
