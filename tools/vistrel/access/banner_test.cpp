#include "vistrel/access/banner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>
#include <vector>

namespace vistrel {

namespace {

std::vector<std::string> urls(const std::vector<OpenAddress>& a) {
  std::vector<std::string> out;
  for (const auto& x : a) out.push_back(x.url);
  return out;
}

TEST(Banner, EveryInterfaceOpensAtTheLanAddressesFirstThenLocalhost) {
  const std::vector<std::string> lan = {"192.168.1.20", "10.0.0.7"};
  for (const char* host : {"", "0.0.0.0", "::"}) {
    EXPECT_EQ(urls(openAddresses({host, 8100}, 8100, lan, "s3cret")),
              (std::vector<std::string>{"http://192.168.1.20:8100/?token=s3cret",
                                        "http://10.0.0.7:8100/?token=s3cret",
                                        "http://localhost:8100/?token=s3cret"}))
        << host;
  }
  // The bound port, not the one asked for (0: any free one); no token, no query.
  EXPECT_EQ(urls(openAddresses({"", 0}, 41234, {}, "")),
            std::vector<std::string>{"http://localhost:41234/"});
}

TEST(Banner, OneHostOpensAtThatHost) {
  const std::vector<std::string> lan = {"192.168.1.20"};
  EXPECT_EQ(urls(openAddresses({"127.0.0.1", 8100}, 8100, lan, "t")),
            std::vector<std::string>{"http://127.0.0.1:8100/?token=t"});
  EXPECT_EQ(urls(openAddresses({"::1", 9}, 9, lan, "")),
            std::vector<std::string>{"http://[::1]:9/"});
  EXPECT_EQ(urls(openAddresses({"studio.local", 80}, 80, lan, "")),
            std::vector<std::string>{"http://studio.local:80/"});
}

TEST(Banner, TextListsTheLinksAlignedThenTheCode) {
  const auto a = openAddresses({"", 8100}, 8100, {"192.168.1.20"}, "s3cret");
  EXPECT_EQ(bannerText(a, true, "<code>\n"),
            "\nOpen vistrel in a browser (each link carries the access token):\n"
            "  http://192.168.1.20:8100/?token=s3cret  from a phone or computer on this network\n"
            "  http://localhost:8100/?token=s3cret     on this machine\n"
            "\n<code>\nScan the code with a phone's camera to open the first link.\n\n");
  EXPECT_EQ(bannerText(openAddresses({"127.0.0.1", 1}, 1, {}, ""), false, ""),
            "\nOpen vistrel in a browser:\n  http://127.0.0.1:1/\n\n");
}

TEST(Banner, LogLinesShowTheTokenAsAnEllipsis) {
  EXPECT_EQ(shownInLog("http://h:1/?token=s3cret", "s3cret"), "http://h:1/?token=…");
  EXPECT_EQ(shownInLog("http://h:1/", ""), "http://h:1/");
}

// Interfaces as getifaddrs lists them: each address of an interface is an entry of its own.
TEST(Banner, LanAddressesAreThoseOfInterfacesUpAndRunningOutsideLoopbackAndLinkLocal) {
  struct Interface {
    const char* name;
    const char* address;  // IPv4 or IPv6; null: an entry without one
    unsigned flags;
  } listed[] = {
      {"lo", "127.0.0.1", IFF_UP | IFF_RUNNING | IFF_LOOPBACK},
      {"eth0", "192.168.1.20", IFF_UP | IFF_RUNNING},
      {"eth0", "fe80::1", IFF_UP | IFF_RUNNING},
      {"eth1", "10.1.0.5", IFF_RUNNING},               // down, whatever else it says
      {"eth2", "10.2.0.5", IFF_UP},                    // up, but no link
      {"wlan0", "169.254.7.9", IFF_UP | IFF_RUNNING},  // DHCP failed
      {"tun0", "10.8.0.2", IFF_UP | IFF_RUNNING | IFF_POINTOPOINT},
      {"wlan1", nullptr, IFF_UP | IFF_RUNNING},
      {"wlan1", "10.0.0.7", IFF_UP | IFF_RUNNING},
      {"eth0:1", "192.168.1.20", IFF_UP | IFF_RUNNING},
  };
  std::vector<ifaddrs> list(std::size(listed));
  std::vector<sockaddr_in6> addresses(std::size(listed));  // room for either family
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Interface& f = listed[i];
    list[i] = ifaddrs{};
    list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    list[i].ifa_name = const_cast<char*>(f.name);
    list[i].ifa_flags = f.flags;
    if (!f.address) continue;
    sockaddr_in6& a = addresses[i];
    a = sockaddr_in6{};
    if (std::string(f.address).find(':') != std::string::npos) {
      a.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, f.address, &a.sin6_addr), 1) << f.address;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
      v4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, f.address, &v4->sin_addr), 1) << f.address;
    }
    list[i].ifa_addr = reinterpret_cast<sockaddr*>(&a);
  }
  EXPECT_EQ(lanAddresses(list.data()), (std::vector<std::string>{"192.168.1.20", "10.0.0.7"}));
  EXPECT_EQ(lanAddresses(nullptr), std::vector<std::string>{});
}

TEST(Banner, LanAddressesAreIPv4AndNeverLoopback) {
  for (const auto& ip : lanAddresses()) {
    EXPECT_FALSE(ip.starts_with("127.")) << ip;
    EXPECT_FALSE(ip.starts_with("169.254.")) << ip;
    EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
  }
}

}  // namespace

}  // namespace vistrel
