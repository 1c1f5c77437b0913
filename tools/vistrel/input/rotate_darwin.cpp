// sim_set_orientation on macOS: CoreSimulator is a private framework, so it is loaded at run time
// and every class and method is reached by name through the Objective-C runtime; nothing links
// against it. The framework stays loaded for the life of the process (Objective-C images cannot
// be unloaded safely), so the dlopen handle is never closed.
#include <dlfcn.h>
#include <mach/mach.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <cstring>

#include "base/port_message.h"
#include "vistrel/input/rotate.h"

namespace vistrel {

// Exported by libobjc for code without the @autoreleasepool syntax; not in the public headers.
extern "C" void* objc_autoreleasePoolPush(void);
extern "C" void objc_autoreleasePoolPop(void* pool);

namespace {

constexpr const char* coreSimulatorPath =
    "/Library/Developer/PrivateFrameworks/CoreSimulator.framework/CoreSimulator";

// How long a send may wait for room in the device's port queue before the rotation fails; the
// caller is a request's worker thread, which a full queue must not hold for good.
constexpr mach_msg_timeout_t sendTimeoutMs = 1000;

// objc_msgSend must be called through a pointer of the method's exact type: the runtime passes
// the arguments and the result as the compiler laid them out for that type.
template <class R, class... A>
R msg(id receiver, const char* selector, A... args) {
  using Fn = R (*)(id, SEL, A...);
  return reinterpret_cast<Fn>(objc_msgSend)(receiver, sel_registerName(selector), args...);
}

// The class object named `name` as a receiver, or null when no such class is loaded.
// objc_getClass is documented to return id; the cast also holds where a header says Class.
id classNamed(const char* name) { return reinterpret_cast<id>(objc_getClass(name)); }

// An autoreleased NSString.
id nsString(const char* utf8) {
  return msg<id>(classNamed("NSString"), "stringWithUTF8String:", utf8);
}

// Drains everything autoreleased inside its scope, so the routine may run on any thread.
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_(objc_autoreleasePoolPush()) {}
  ~AutoreleasePool() { objc_autoreleasePoolPop(pool_); }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  void* pool_;
};

id findDevice(id deviceSet, const char* udid) {
  id wanted = nsString(udid);
  if (!wanted) return nullptr;  // not UTF-8: no device has it, and nil must not be compared
  id devices = msg<id>(deviceSet, "valueForKey:", nsString("devices"));
  // objectEnumerator walks an NSArray in order and an NSSet in its own order alike.
  id each = msg<id>(devices, "objectEnumerator");
  for (id device = msg<id>(each, "nextObject"); device; device = msg<id>(each, "nextObject")) {
    id text = msg<id>(msg<id>(device, "UDID"), "UUIDString");
    constexpr long orderedSame = 0;  // NSOrderedSame
    if (text && msg<long>(text, "caseInsensitiveCompare:", wanted) == orderedSame) return device;
  }
  return nullptr;
}

int32_t sendTo(mach_port_t port, int32_t o) {
  base::OrientationMessage bytes = base::orientationMessage(port, o);
  alignas(mach_msg_header_t) unsigned char buffer[base::kOrientationMessageSize];
  std::memcpy(buffer, bytes.data(), sizeof buffer);
  // mach_msg with MACH_SEND_TIMEOUT: MACH_SEND_TIMED_OUT when the queue stays full that long.
  mach_msg_return_t sent =
      mach_msg(reinterpret_cast<mach_msg_header_t*>(buffer), MACH_SEND_MSG | MACH_SEND_TIMEOUT,
               static_cast<mach_msg_size_t>(sizeof buffer), 0, MACH_PORT_NULL, sendTimeoutMs,
               MACH_PORT_NULL);
  mach_port_deallocate(mach_task_self(), port);
  return sent == MACH_MSG_SUCCESS ? rotateOK : rotateSendFailed;
}

}  // namespace

extern "C" int32_t sim_set_orientation(const char* udid, const char* developerDir, int32_t o) {
  AutoreleasePool pool;
  if (!dlopen(coreSimulatorPath, RTLD_NOW)) return rotateNoFramework;

  id contextClass = classNamed("SimServiceContext");
  if (!contextClass) return rotateNoContextClass;

  // The error objects are never read: the step codes are the only report.
  id error = nullptr;
  id dir = nsString(developerDir);
  id context =
      dir ? msg<id>(contextClass, "sharedServiceContextForDeveloperDir:error:", dir, &error)
          : nullptr;
  id deviceSet = context ? msg<id>(context, "defaultDeviceSetWithError:", &error) : nullptr;
  if (!deviceSet) return rotateNoDeviceSet;

  id device = findDevice(deviceSet, udid);
  if (!device) return rotateNoDevice;

  auto port = msg<mach_port_t>(device, "lookup:error:", nsString("PurpleWorkspacePort"), &error);
  if (port == MACH_PORT_NULL) return rotateNoPort;
  return sendTo(port, o);
}

}  // namespace vistrel
