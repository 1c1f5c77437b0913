#include "vistrel/http/listen_address.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

TEST(ListenAddress, SplitsHostAndPort) {
  struct Case {
    const char* addr;
    const char* host;
    uint16_t port;
  } cases[] = {
      {":8100", "", 8100},
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"[::1]:8100", "::1", 8100},
      {"localhost:80", "localhost", 80},
      {"127.0.0.1:", "127.0.0.1", 0},
      {"[::]:65535", "::", 65535},
  };
  for (const auto& c : cases) {
    auto a = parseListenAddress(c.addr);
    ASSERT_TRUE(a) << c.addr << ": " << a.error().message;
    EXPECT_EQ(a->host, c.host) << c.addr;
    EXPECT_EQ(a->port, c.port) << c.addr;
  }
}

TEST(ListenAddress, RefusesWhatIsNotHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"8100", "address 8100: missing port in address"},
      {"::1:80", "address ::1:80: too many colons in address"},
      {"[::1:80", "address [::1:80: missing ']' in address"},
      {"[::1]", "address [::1]: missing port in address"},
      {"[::1]x80", "address [::1]x80: missing port in address"},
      {"h:65536", "address h:65536: invalid port"},
      {"h:http", "address h:http: invalid port"},
      {"h:-1", "address h:-1: invalid port"},
      {"h: 80", "address h: 80: invalid port"},
  };
  for (const auto& [addr, want] : cases) {
    auto a = parseListenAddress(addr);
    ASSERT_FALSE(a) << addr;
    EXPECT_EQ(a.error().message, want);
  }
}

}  // namespace

}  // namespace vistrel
