// Grand Central Dispatch as far as the programs use it, for the declared surface of
// tests/apple-sdk (see README.md there). Each declaration follows the Dispatch documentation page
// named beside it. In Objective-C the dispatch objects are Objective-C objects that ARC retains
// and releases ("dispatch_object_t", "Dispatch Objects"); elsewhere they are opaque pointers.
#pragma once

#include <stdint.h>

#include <os/availability.h>

#if defined(__OBJC__)
#include <objc/NSObject.h>
#define __APPLE_SDK_DISPATCH_DECL(name, base) \
  @protocol OS_##name <OS_##base>             \
  @end                                        \
  typedef NSObject<OS_##name>* name##_t
@protocol OS_dispatch_object <NSObject>
@end
typedef NSObject<OS_dispatch_object>* dispatch_object_t;
#else
struct dispatch_object_s {};
#define __APPLE_SDK_DISPATCH_DECL(name, base) \
  struct name##_s : base##_s {};              \
  typedef struct name##_s* name##_t
typedef struct dispatch_object_s* dispatch_object_t;
#endif

__APPLE_SDK_DISPATCH_DECL(dispatch_queue, dispatch_object);
__APPLE_SDK_DISPATCH_DECL(dispatch_queue_serial, dispatch_queue);
__APPLE_SDK_DISPATCH_DECL(dispatch_queue_main, dispatch_queue_serial);
__APPLE_SDK_DISPATCH_DECL(dispatch_queue_attr, dispatch_object);
__APPLE_SDK_DISPATCH_DECL(dispatch_source, dispatch_object);
__APPLE_SDK_DISPATCH_DECL(dispatch_semaphore, dispatch_object);

extern "C" {

#pragma clang assume_nonnull begin

// "dispatch_time_t", "DISPATCH_TIME_NOW", "DISPATCH_TIME_FOREVER", "dispatch_time"
typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define DISPATCH_TIME_FOREVER (~0ull)
API_AVAILABLE(macos(10.6)) dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// "dispatch_function_t", "dispatch_block_t"
typedef void (*dispatch_function_t)(void* _Nullable);
#if defined(__BLOCKS__)
typedef void (^dispatch_block_t)(void);
#endif

// "dispatch_queue_create": a NULL attribute (DISPATCH_QUEUE_SERIAL) makes a serial queue.
#define DISPATCH_QUEUE_SERIAL nullptr
API_AVAILABLE(macos(10.6))
dispatch_queue_t dispatch_queue_create(const char* _Nullable label, dispatch_queue_attr_t _Nullable attr);
// "dispatch_get_main_queue"
API_AVAILABLE(macos(10.6)) dispatch_queue_main_t dispatch_get_main_queue(void);
// "dispatch_main": serves the main queue on the main thread; never returns.
API_AVAILABLE(macos(10.6)) __attribute__((noreturn)) void dispatch_main(void);

// "dispatch_async_f", "dispatch_after_f", "dispatch_async"
API_AVAILABLE(macos(10.6))
void dispatch_async_f(dispatch_queue_t queue, void* _Nullable context, dispatch_function_t work);
API_AVAILABLE(macos(10.6))
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* _Nullable context,
                      dispatch_function_t work);
#if defined(__BLOCKS__)
API_AVAILABLE(macos(10.6)) void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
#endif

// "dispatch_sync_f"
API_AVAILABLE(macos(10.6))
void dispatch_sync_f(dispatch_queue_t queue, void* _Nullable context, dispatch_function_t work);

// "dispatch_resume"
API_AVAILABLE(macos(10.6)) void dispatch_resume(dispatch_object_t object);
#if !defined(__OBJC__)
// "dispatch_release": outside Objective-C, where ARC does not own dispatch objects.
API_AVAILABLE(macos(10.6)) void dispatch_release(dispatch_object_t object);
#endif

// "dispatch_semaphore_create", "dispatch_semaphore_wait", "dispatch_semaphore_signal"
API_AVAILABLE(macos(10.6)) dispatch_semaphore_t dispatch_semaphore_create(intptr_t value);
API_AVAILABLE(macos(10.6)) intptr_t dispatch_semaphore_wait(dispatch_semaphore_t dsema, dispatch_time_t timeout);
API_AVAILABLE(macos(10.6)) intptr_t dispatch_semaphore_signal(dispatch_semaphore_t dsema);

// "dispatch_source_type_t", "DISPATCH_SOURCE_TYPE_TIMER", "dispatch_source_create",
// "dispatch_source_set_timer", "dispatch_source_set_event_handler", "dispatch_source_cancel"
typedef const struct dispatch_source_type_s* dispatch_source_type_t;
extern const struct dispatch_source_type_s _dispatch_source_type_timer;
#define DISPATCH_SOURCE_TYPE_TIMER (&_dispatch_source_type_timer)
API_AVAILABLE(macos(10.6))
dispatch_source_t dispatch_source_create(dispatch_source_type_t type, uintptr_t handle,
                                         uintptr_t mask, dispatch_queue_t _Nullable queue);
API_AVAILABLE(macos(10.6))
void dispatch_source_set_timer(dispatch_source_t source, dispatch_time_t start, uint64_t interval,
                               uint64_t leeway);
#if defined(__BLOCKS__)
API_AVAILABLE(macos(10.6))
void dispatch_source_set_event_handler(dispatch_source_t source, dispatch_block_t _Nullable handler);
#endif
API_AVAILABLE(macos(10.6)) void dispatch_source_cancel(dispatch_source_t source);

#pragma clang assume_nonnull end

}  // extern "C"
