#include "vistrel/run/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "vistrel/capture/capture_helper.h"
#include "vistrel/capture/capture_simctl.h"
#include "vistrel/input/hid.h"
#include "vistrel/run/log.h"
#include "vistrel/run/run_dir.h"

namespace vistrel {

namespace {

std::atomic<Hub*> watchedHub{nullptr};

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

[[noreturn]] void stopOn(int sig) {
  logf("{}: stopping", sig == SIGINT ? "interrupt" : "terminated");
  stopCaptureHelper();
  stopScreenshots();
  Hub* hub = watchedHub.load();
  // hidMu stays held to the end, so no gesture can start another script meanwhile.
  std::unique_lock<std::mutex> hid;
  if (hub) {
    hid = std::unique_lock(hub->hidMu);
    stopHidLocked(*hub);
  }
  removeRunDir();
  // The signal's own default action ends the process, as if it had never been caught.
  ::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  std::_Exit(128 + sig);
}

}  // namespace

void blockStopSignals() {
  sigset_t set = stopSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void startStopWatcher() {
  std::thread([] {
    sigset_t set = stopSignals();
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    stopOn(sig);
  }).detach();
}

void watchHub(Hub& hub) { watchedHub.store(&hub); }

}  // namespace vistrel
