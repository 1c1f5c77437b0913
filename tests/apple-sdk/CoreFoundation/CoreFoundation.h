// Core Foundation as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Each declaration follows the Core Foundation documentation page named beside
// it. The object types carry the toll-free bridge to their Foundation class ("Toll-Free Bridged
// Types"), so that a __bridge cast to the wrong class is an error here as on a Mac.
#pragma once

#include <stdint.h>

#include <os/availability.h>

#define CF_RETURNS_RETAINED __attribute__((cf_returns_retained))
#define CF_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define CF_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#if defined(__OBJC__)
#define __APPLE_SDK_BRIDGE(cls) __attribute__((objc_bridge(cls)))
#else
#define __APPLE_SDK_BRIDGE(cls)
#endif

extern "C" {

CF_ASSUME_NONNULL_BEGIN

// "Boolean", "CFIndex", "CFTypeID", "CFTypeRef"
typedef unsigned char Boolean;
typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef const void* CFTypeRef;
typedef uint32_t OSType;
typedef int32_t OSStatus;

typedef const struct __APPLE_SDK_BRIDGE(NSString) __CFString* CFStringRef;
typedef const struct __APPLE_SDK_BRIDGE(NSArray) __CFArray* CFArrayRef;
typedef const struct __APPLE_SDK_BRIDGE(NSDictionary) __CFDictionary* CFDictionaryRef;
typedef const struct __APPLE_SDK_BRIDGE(NSNumber) __CFNumber* CFNumberRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef const struct __CFAllocator* CFAllocatorRef;
typedef const struct __APPLE_SDK_BRIDGE(NSNumber) __CFBoolean* CFBooleanRef;

// "kCFBooleanTrue", "kCFBooleanFalse"
extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;

// "CFGetTypeID(_:)", "CFRelease"
CFTypeID CFGetTypeID(CFTypeRef cf);
void CFRelease(CFTypeRef cf);

// "CFStringGetTypeID()"
CFTypeID CFStringGetTypeID(void);

// "CFArrayCallBacks", "kCFTypeArrayCallBacks", "CFArrayCreate(_:_:_:_:)": NULL when it fails.
typedef struct CFArrayCallBacks CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
CF_RETURNS_RETAINED
CFArrayRef _Nullable CFArrayCreate(CFAllocatorRef _Nullable allocator,
                                   const void* _Nullable* _Nullable values, CFIndex numValues,
                                   const CFArrayCallBacks* _Nullable callBacks);

// "CFArrayGetCount(_:)", "CFArrayGetValueAtIndex(_:_:)"
CFIndex CFArrayGetCount(CFArrayRef theArray);
const void* _Nullable CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);

// "CFDictionaryKeyCallBacks", "CFDictionaryValueCallBacks", "kCFTypeDictionaryKeyCallBacks",
// "kCFTypeDictionaryValueCallBacks", "CFDictionaryCreate(_:_:_:_:_:_:)": NULL when it fails.
typedef struct CFDictionaryKeyCallBacks CFDictionaryKeyCallBacks;
typedef struct CFDictionaryValueCallBacks CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
CF_RETURNS_RETAINED
CFDictionaryRef _Nullable CFDictionaryCreate(CFAllocatorRef _Nullable allocator,
                                             const void* _Nullable* _Nullable keys,
                                             const void* _Nullable* _Nullable values,
                                             CFIndex numValues,
                                             const CFDictionaryKeyCallBacks* _Nullable keyCallBacks,
                                             const CFDictionaryValueCallBacks* _Nullable valueCallBacks);

// "CFDictionaryGetTypeID()", "CFDictionaryGetValue(_:_:)": NULL when the key is absent.
CFTypeID CFDictionaryGetTypeID(void);
const void* _Nullable CFDictionaryGetValue(CFDictionaryRef theDict, const void* _Nullable key);

// "CFNumberType", "CFNumberGetTypeID()", "CFNumberIsFloatType(_:)", "CFNumberGetValue(_:_:_:)"
enum : CFIndex { kCFNumberSInt32Type = 3, kCFNumberSInt64Type = 4, kCFNumberDoubleType = 13 };
typedef CFIndex CFNumberType;
CFTypeID CFNumberGetTypeID(void);
Boolean CFNumberIsFloatType(CFNumberRef number);
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
// "CFNumberCreate(_:_:_:)": NULL when it fails.
CF_RETURNS_RETAINED
CFNumberRef _Nullable CFNumberCreate(CFAllocatorRef _Nullable allocator, CFNumberType theType,
                                     const void* valuePtr);

// "CFRunLoopRun()", "CFRunLoopStop(_:)", "CFRunLoopGetMain()"
void CFRunLoopRun(void);
void CFRunLoopStop(CFRunLoopRef rl);
CFRunLoopRef CFRunLoopGetMain(void);

CF_ASSUME_NONNULL_END

}  // extern "C"
