// Image I/O as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Follows the Image I/O documentation page
// "kCGImageDestinationLossyCompressionQuality" (a CFNumber from 0.0 to 1.0).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

extern "C" {
API_AVAILABLE(macos(10.4)) extern const CFStringRef kCGImageDestinationLossyCompressionQuality;
}
