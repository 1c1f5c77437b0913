#include "vistrel/access/banner.h"

#include <gtest/gtest.h>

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

TEST(Banner, LanAddressesAreIPv4AndNeverLoopback) {
  for (const auto& ip : lanAddresses()) {
    EXPECT_FALSE(ip.starts_with("127.")) << ip;
    EXPECT_FALSE(ip.starts_with("169.254.")) << ip;
    EXPECT_EQ(ip.find(':'), std::string::npos) << ip;
  }
}

}  // namespace

}  // namespace vistrel
