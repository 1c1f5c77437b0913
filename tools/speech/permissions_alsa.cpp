// The permission layer on Linux: nothing asks the user, so every request answers at once. The
// microphone counts as granted unless the system refuses the capture device itself; speech
// recognition runs on the device and needs no permission.
#include <alsa/asoundlib.h>

#include <string>

#include "base/event_queue.h"
#include "speech/deadline.h"
#include "speech/permissions.h"
#include "speech/process_exit.h"

namespace murmelo {
namespace {

// ALSA prints its own failures to standard error, which carries only the usage line here.
void quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaPermissions : public PermissionPlatform {
 public:
  // A sound system that does not answer is said so within a few seconds, not waited on.
  Authorization micAuthorization() override {
    auto opened = withDeadline<int>(kSoundAnswerLimit, [] {
      snd_lib_error_set_handler(quiet);
      snd_pcm_t* pcm = nullptr;
      int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
      if (rc == 0) snd_pcm_close(pcm);
      return rc;
    });
    if (!opened)
      exitWithError("failed",
                    "Couldn't check the microphone: the sound system did not answer within " +
                        std::to_string(kSoundAnswerLimit.count()) + " seconds.");
    return fromDeviceOpen(*opened);
  }
  Authorization speechAuthorization() override { return Authorization::authorized; }
  void requestMic(std::function<void()> answered) override {
    base::mainQueue().post(std::move(answered));
  }
  void requestSpeech(std::function<void()> answered) override {
    base::mainQueue().post(std::move(answered));
  }
};

}  // namespace

PermissionPlatform& platformPermissions() {
  static AlsaPermissions p;
  return p;
}

}  // namespace murmelo
