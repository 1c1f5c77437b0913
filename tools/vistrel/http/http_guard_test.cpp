#include "vistrel/http/http_guard.h"

#include <gtest/gtest.h>

namespace vistrel {

namespace {

HttpRequest withHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest req;
  req.headers = std::move(headers);
  return req;
}

TEST(CrossSite, ComparesOriginAndHostWithTheSchemesDefaultPort) {
  struct Case {
    const char* origin;  // null: no Origin header
    const char* host;
    bool cross;
  } cases[] = {
      {nullptr, "127.0.0.1:8100", false},
      {"http://127.0.0.1:8100", "127.0.0.1:8100", false},
      {"http://LocalHost:8100", "localhost:8100", false},
      {"http://phone.lan", "phone.lan:80", false},
      {"http://phone.lan:80", "phone.lan", false},
      {"http://[::1]:8100", "[::1]:8100", false},
      // A TLS front end that keeps the Host: both sides default to 443.
      {"https://phone.lan", "phone.lan", false},
      {"https://phone.lan:443", "Phone.Lan.", false},
      {"https://phone.lan", "phone.lan:80", true},
      {"http://phone.lan", "phone.lan:443", true},
      {"http://evil.example", "127.0.0.1:8100", true},
      {"http://127.0.0.1:9999", "127.0.0.1:8100", true},
      {"null", "127.0.0.1:8100", true},
      {"file://x", "x", true},
      {"http://127.0.0.1:8100", "", true},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> h{{"Host", c.host}};
    if (c.origin) h.emplace_back("Origin", c.origin);
    EXPECT_EQ(crossSite(withHeaders(h)), c.cross)
        << (c.origin ? c.origin : "(none)") << " / " << c.host;
  }
}

TEST(CrossSite, TrustsTheBrowsersFetchSite) {
  EXPECT_TRUE(crossSite(withHeaders({{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "cross-site"}})));
  EXPECT_FALSE(crossSite(withHeaders({{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "same-origin"}})));
  EXPECT_FALSE(crossSite(withHeaders({{"Host", "127.0.0.1"}, {"Sec-Fetch-Site", "none"}})));
}

TEST(HostPolicy, AllowsAddressesLocalNamesAndTheListedOnesOnly) {
  HostPolicy policy({"studio", "studio.corp.example"}, {"Phone.Example.", "proxy.example"});
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1:8100", true},
      {"192.168.1.20", true},
      {"[::1]:8100", true},
      {"[fe80::1]", true},
      {"localhost:8100", true},
      {"LOCALHOST.", true},
      {"app.localhost", true},
      {"studio:8100", true},
      {"studio.local", true},
      {"studio.corp.example", true},
      {"phone.example", true},
      {"proxy.example:443", true},
      {"", true},
      {"evil.example:8100", false},
      {"studio.evil.example", false},
      {"evil.local", false},
      {"localhost.evil.example", false},
      {"127.0.0.1.evil.example", false},
      {"[evil]", false},
  };
  for (const auto& [host, ok] : cases) EXPECT_EQ(policy.allows(host), ok) << host;
}

TEST(HostPolicy, ListsSplitAtCommas) {
  EXPECT_EQ(splitHostList(" a.example, ,b.example ,"),
            (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_TRUE(splitHostList("").empty());
}

}  // namespace

}  // namespace vistrel
