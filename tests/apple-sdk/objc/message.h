// Message sending without the compiler's syntax, for the declared surface of tests/apple-sdk
// (see README.md there). Follows Apple's documentation page "objc_msgSend" (Objective-C Runtime)
// and its note that the function "must be cast to an appropriate function pointer type before
// being called": it is declared without a prototype of its own, so a call that skips the cast
// does not compile.
#pragma once

#include <objc/objc.h>

extern "C" {
API_AVAILABLE(macos(10.0)) void objc_msgSend(void);
}
