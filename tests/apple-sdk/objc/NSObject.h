// The root class and the NSObject protocol, for the declared surface of tests/apple-sdk (see
// README.md there). Follows Apple's documentation pages "NSObject" (class) and "NSObjectProtocol"
// (the protocol's Objective-C name is NSObject): only the members the programs use, and those
// Objective-C literals and ARC need (alloc, init, class).
#pragma once

#include <objc/objc.h>

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

@class NSString;

@protocol NSObject
- (BOOL)isEqual:(nullable id)object;
- (BOOL)isKindOfClass:(Class)aClass;
- (BOOL)respondsToSelector:(SEL)aSelector;
@property(readonly, copy) NSString* description;
@end

__attribute__((objc_root_class))
@interface NSObject <NSObject> {
  Class isa;
}
+ (instancetype)alloc;
+ (instancetype)new;
- (instancetype)init;
+ (Class)class;
@end

NS_ASSUME_NONNULL_END

#endif
