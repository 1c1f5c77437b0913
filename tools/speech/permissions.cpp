#include "speech/permissions.h"

#include <cerrno>

namespace murmelo {

std::string_view stateName(Authorization a) {
  switch (a) {
    case Authorization::authorized:
      return "granted";
    case Authorization::denied:
      return "denied";
    case Authorization::restricted:
      return "restricted";
    case Authorization::notDetermined:
      break;
  }
  return "ask";
}

Authorization fromDeviceOpen(int rc) {
  return rc == -EACCES || rc == -EPERM ? Authorization::denied : Authorization::authorized;
}

std::string micState(PermissionPlatform& p) { return std::string(stateName(p.micAuthorization())); }

std::string speechState(PermissionPlatform& p, RecognitionAvailability& r) {
  if (r.analyzerAvailable()) return "not_needed";
  return std::string(stateName(p.speechAuthorization()));
}

Event statusRecord(PermissionPlatform& p, RecognitionAvailability& r,
                   const std::string& currentLocale) {
  bool analyzer = r.analyzerAvailable();
  bool listen = analyzer || r.legacyRecognizerAvailable(currentLocale);
  return {{"type", "status"},
          {"mic", micState(p)},
          {"speech", speechState(p, r)},
          {"listen", listen},
          {"engine", analyzer ? "analyzer" : "legacy"}};
}

void request(PermissionPlatform& p, RecognitionAvailability& r, std::string_view word,
             std::function<void()> answered) {
  if (word != "speech") return p.requestMic(std::move(answered));
  if (r.analyzerAvailable()) return answered();
  p.requestSpeech(std::move(answered));
}

}  // namespace murmelo
