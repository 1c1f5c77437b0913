// Strings between the program (UTF-8 in std::string) and Foundation, for the macOS layers.
// stringWithUTF8String: answers nil for bytes that are not UTF-8, and nil handed to an API that
// takes a string raises and ends the process, so every conversion here says what it does then.
// Objective-C++ only; safe from any thread.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

#include "base/utf8.h"

namespace murmelo {

// `s` as an NSString, with every byte that is not part of UTF-8 replaced by U+FFFD first:
// never nil. For text that is spoken or names a locale.
inline NSString* _Nonnull nsText(const std::string& s) {
  NSString* r = [NSString stringWithUTF8String:base::validUtf8(s, base::Malformed::byte).c_str()];
  return r != nil ? r : @"";
}

// `path` as an NSString, or nil when it is not UTF-8: such a name cannot name a file on a Mac's
// file systems, and a repaired one would name another file.
inline NSString* _Nullable nsPath(const std::string& path) {
  return [NSString stringWithUTF8String:path.c_str()];
}

// `s` in UTF-8; empty for nil, and for a string UTF8String cannot convert.
inline std::string text(NSString* _Nullable s) {
  const char* utf8 = s != nil ? s.UTF8String : nullptr;
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

}  // namespace murmelo
