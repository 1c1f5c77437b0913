#include "vistrel/access/secret.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vistrel {

namespace {

TEST(Secret, RandomOnesAre128BitsOfUrlSafeText) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    auto s = randomSecret();
    ASSERT_TRUE(s) << s.error().message;
    // 128 bits in base64url: 21 whole characters and one of 2 bits, no padding.
    EXPECT_EQ(s->size(), 22u);
    EXPECT_TRUE(validSecret(*s)) << *s;
    EXPECT_NE(std::string("AQgw").find(s->back()), std::string::npos) << *s;
    seen.insert(*s);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Secret, OnlyTextThatNoUrlOrCookieEscapesIsValid) {
  for (const char* good : {"a", "Az09-._~", "hunter2", "x_Y-z.1~"})
    EXPECT_TRUE(validSecret(good)) << good;
  for (const char* bad : {"", "a b", "a;b", "a=b", "a%41", "a&b", "a,b", "\"ab\"", "a/b", "ä"})
    EXPECT_FALSE(validSecret(bad)) << bad;
}

TEST(Secret, SameSecretOnlyForTheWholeSecret) {
  struct Case {
    const char* given;
    bool same;
    const char* secret = "s3cret-token";
  } cases[] = {
      {"s3cret-token", true},
      {"s3cret-tokeN", false},
      {"s3cret-toke", false},
      {"s3cret-token!", false},
      {"", false},
      {"s3cret-tokens3cret-token", false},
      {"S3CRET-TOKEN", false},
      {"ab", false, "abab"},  // the start of a secret that repeats it
  };
  for (const auto& c : cases) EXPECT_EQ(sameSecret(c.given, c.secret), c.same) << c.given;
  // An empty secret is never shown.
  EXPECT_FALSE(sameSecret("", ""));
}

}  // namespace

}  // namespace vistrel
