// Foundation as far as the programs use it, for the declared surface of tests/apple-sdk (see
// README.md there). Each declaration follows the Foundation documentation page named beside it
// (signature, nullability, availability); the Objective-C literals of the programs (@"", @(),
// @{}, @YES) need the factory methods the page "Objective-C Literals" (Clang) names.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <objc/NSObject.h>
#include <os/availability.h>

// "NSInteger", "NSUInteger"
typedef long NSInteger;
typedef unsigned long NSUInteger;

// "NSRange", "NSNotFound"
struct NSRange {
  NSUInteger location;
  NSUInteger length;
};
typedef NSRange* NSRangePointer;

#if defined(__OBJC__)

NS_ASSUME_NONNULL_BEGIN

@class NSArray<ObjectType>, NSDictionary<KeyType, ObjectType>, NSString, NSURL, NSLocale;

// "NSCopying"
@protocol NSCopying
- (id)copyWithZone:(nullable void*)zone;
@end

// "NSFastEnumerationState", "NSFastEnumeration": what for-in loops call.
struct NSFastEnumerationState {
  unsigned long state;
  id __unsafe_unretained _Nullable* _Nullable itemsPtr;
  unsigned long* _Nullable mutationsPtr;
  unsigned long extra[5];
};
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState*)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

// "NSString"
@interface NSString : NSObject <NSCopying>
// "init(utf8String:)": nil when the bytes are not UTF-8.
+ (nullable instancetype)stringWithUTF8String:(const char*)nullTerminatedCString;
// "utf8String"
@property(nullable, readonly) const char* UTF8String NS_RETURNS_INNER_POINTER;
// "length"
@property(readonly) NSUInteger length;
@end

// "NSNumber"
@interface NSNumber : NSObject <NSCopying>
+ (NSNumber*)numberWithBool:(BOOL)value;
+ (NSNumber*)numberWithInt:(int)value;
+ (NSNumber*)numberWithLong:(long)value;
+ (NSNumber*)numberWithLongLong:(long long)value;
+ (NSNumber*)numberWithUnsignedInt:(unsigned int)value;
+ (NSNumber*)numberWithUnsignedLong:(unsigned long)value;
+ (NSNumber*)numberWithFloat:(float)value;
+ (NSNumber*)numberWithDouble:(double)value;
@property(readonly) long long longLongValue;
@property(readonly) double doubleValue;
@property(readonly) BOOL boolValue;
@end

// "NSArray"
@interface NSArray<__covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
@property(readonly) NSUInteger count;
- (ObjectType)objectAtIndex:(NSUInteger)index;
- (ObjectType)objectAtIndexedSubscript:(NSUInteger)idx;
@end

// "NSSet"
@interface NSSet<__covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
@property(readonly) NSUInteger count;
- (BOOL)containsObject:(ObjectType)anObject;
@end

// "NSDictionary"
@interface NSDictionary<__covariant KeyType, __covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nullable])objects
                              forKeys:(const KeyType<NSCopying> _Nonnull[_Nullable])keys
                                count:(NSUInteger)cnt;
// "object(forKey:)" and its subscript: nil when the key is absent.
- (nullable ObjectType)objectForKey:(KeyType)aKey;
- (nullable ObjectType)objectForKeyedSubscript:(KeyType)key;
@property(readonly) NSUInteger count;
@end

// "NSData"
@interface NSData : NSObject <NSCopying>
@property(readonly) const void* bytes NS_RETURNS_INNER_POINTER;
@property(readonly) NSUInteger length;
@end

// "NSError"
typedef NSString* NSErrorDomain;
@interface NSError : NSObject <NSCopying>
@property(readonly, copy) NSErrorDomain domain;
@property(readonly) NSInteger code;
@property(readonly, copy) NSString* localizedDescription;
@end

// "NSURL", "fileURLWithPath:"
@interface NSURL : NSObject <NSCopying>
+ (NSURL*)fileURLWithPath:(NSString*)path;
@end

// "NSLocale"
@interface NSLocale : NSObject <NSCopying>
// "init(identifier:)"
+ (instancetype)localeWithLocaleIdentifier:(NSString*)ident;
- (instancetype)initWithLocaleIdentifier:(NSString*)string;
// "current": the user's locale as the system settings give it.
@property(class, readonly, copy) NSLocale* currentLocale;
// "localeIdentifier"
@property(readonly, copy) NSString* localeIdentifier;
@end

NS_ASSUME_NONNULL_END

#endif
