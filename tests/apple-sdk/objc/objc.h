// The Objective-C runtime's basic types, for the declared surface of tests/apple-sdk (see
// README.md there). Follows Apple's documentation pages "id", "Class", "SEL" and "BOOL"
// (Objective-C Runtime). In Objective-C the compiler provides id, Class and SEL itself; C and
// C++ see them as pointers to the runtime's opaque structures.
#pragma once

#include <os/availability.h>

#if !defined(__OBJC__)
typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;
#endif

// "BOOL": a signed char on Intel Macs, a C bool on Apple silicon.
#if defined(__x86_64__)
typedef signed char BOOL;
#else
typedef bool BOOL;
#endif

#if __has_feature(objc_bool)
#define YES __objc_yes
#define NO __objc_no
#else
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#endif

#define nil nullptr
#define Nil nullptr

typedef id (*IMP)(id, SEL, ...);

#define NS_ASSUME_NONNULL_BEGIN _Pragma("clang assume_nonnull begin")
#define NS_ASSUME_NONNULL_END _Pragma("clang assume_nonnull end")
#define NS_UNAVAILABLE __attribute__((unavailable))
#define NS_DESIGNATED_INITIALIZER __attribute__((objc_designated_initializer))
#define NS_RETURNS_RETAINED __attribute__((ns_returns_retained))
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))
#define NS_NOESCAPE __attribute__((noescape))
#define NS_REFINED_FOR_SWIFT
#define NS_SWIFT_NAME(name)
#define NS_SWIFT_SENDABLE
#define OBJC_EXPORT extern "C"
