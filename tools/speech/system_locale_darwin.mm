// The system's own locale setting on macOS: the current NSLocale ("current": the user's region
// settings when read), which a process started by an application has even when its environment
// holds no LANG.
#import <Foundation/Foundation.h>

#include "speech/options.h"
#include "speech/text_darwin.h"

namespace murmelo {

std::string systemLocaleId() {
  @autoreleasepool {
    return text(NSLocale.currentLocale.localeIdentifier);
  }
}

}  // namespace murmelo
