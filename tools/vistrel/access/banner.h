// The start-up banner on standard output: the addresses to open the page at, the LAN's first,
// each with the access token when there is one, and the QR code of the first drawn in the
// terminal, so that a phone opens it by scanning. Standard output is the one place the secret
// is shown whole; log lines show "token=…". Called once by start-up, on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vistrel/http/listen_address.h"

struct ifaddrs;

namespace vistrel {

struct OpenAddress {
  std::string url;    // "http://192.168.1.20:8100/?token=…secret…"
  std::string where;  // who it is for, or empty
};

// The addresses to open for a server listening on `listen` and bound to `port`: for every
// interface (no host, "0.0.0.0", "::"), each of `lan` and then localhost; else the listen host
// itself. `secret` empty: no token in the links.
std::vector<OpenAddress> openAddresses(const ListenAddress& listen, uint16_t port,
                                       const std::vector<std::string>& lan,
                                       std::string_view secret);

// This machine's IPv4 addresses that other devices may reach: those of interfaces that are up
// and running, not loopback, not point-to-point (VPN tunnels), not link-local; in the system's
// order.
std::vector<std::string> lanAddresses();
// The same taken from `interfaces`, a list as getifaddrs gives it.
std::vector<std::string> lanAddresses(const ifaddrs* interfaces);

// The banner's text: the addresses, then `qr` (drawn, or empty) with a line on how to use it.
std::string bannerText(const std::vector<OpenAddress>& addresses, bool withToken,
                       std::string_view qr);

// `url` as a log line may show it: its "token=<secret>" as "token=…".
std::string shownInLog(std::string_view url, std::string_view secret);

}  // namespace vistrel
