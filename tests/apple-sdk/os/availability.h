// The availability annotations of Apple's headers, for the declared surface of tests/apple-sdk
// (see README.md there). Written from the documentation of the `availability` attribute (Clang's
// "Attributes in Clang": availability) and Apple's "Marking API availability in Objective-C".
// Only the macOS form is declared: the surface describes what the programs call on macOS.
#pragma once

// The newest macOS whose SDK the surface follows (macOS 27), as an SDK's <Availability.h> states
// it, so that code guarded for that SDK is compiled by the check too.
#define __MAC_OS_X_VERSION_MAX_ALLOWED 270000

#define __APPLE_SDK_AVAILABLE_macos(v) __attribute__((availability(macos, introduced = v)))
#define __APPLE_SDK_DEPRECATED_macos(v, d) \
  __attribute__((availability(macos, introduced = v, deprecated = d)))
#define __APPLE_SDK_UNAVAILABLE_macos __attribute__((availability(macos, unavailable)))

// API_AVAILABLE(macos(12.3))
#define API_AVAILABLE(platform) __APPLE_SDK_AVAILABLE_##platform
// API_DEPRECATED("message", macos(10.10, 27.0))
#define API_DEPRECATED(message, platform) __APPLE_SDK_DEPRECATED_##platform
// API_UNAVAILABLE(macos)
#define API_UNAVAILABLE(platform) __APPLE_SDK_UNAVAILABLE_##platform
