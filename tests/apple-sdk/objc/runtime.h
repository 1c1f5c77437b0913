// Runtime functions reached by name, for the declared surface of tests/apple-sdk (see README.md
// there). Follows Apple's documentation pages "objc_getClass(_:)" (returns id, nil when the class
// is not registered) and "sel_registerName(_:)" (Objective-C Runtime).
#pragma once

#include <objc/objc.h>

extern "C" {
API_AVAILABLE(macos(10.0)) id _Nullable objc_getClass(const char* _Nonnull name);
API_AVAILABLE(macos(10.0)) SEL _Nonnull sel_registerName(const char* _Nonnull str);
}
