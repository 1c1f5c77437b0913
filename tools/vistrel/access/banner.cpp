#include "vistrel/access/banner.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "vistrel/access/secret.h"

namespace vistrel {

namespace {

bool everyInterface(const std::string& host) {
  return host.empty() || host == "0.0.0.0" || host == "::";
}

std::string url(std::string_view host, uint16_t port, std::string_view secret) {
  const bool v6 = host.find(':') != std::string_view::npos;
  std::string u = fmt::format("http://{}{}{}:{}/", v6 ? "[" : "", host, v6 ? "]" : "", port);
  if (!secret.empty()) u += fmt::format("?token={}", secret);
  return u;
}

struct IfaddrsFree {
  void operator()(ifaddrs* a) const { ::freeifaddrs(a); }
};

}  // namespace

std::vector<OpenAddress> openAddresses(const ListenAddress& listen, uint16_t port,
                                       const std::vector<std::string>& lan,
                                       std::string_view secret) {
  if (!everyInterface(listen.host)) return {{url(listen.host, port, secret), ""}};
  std::vector<OpenAddress> out;
  for (const auto& ip : lan)
    out.push_back({url(ip, port, secret), "from a phone or computer on this network"});
  out.push_back({url("localhost", port, secret), "on this machine"});
  return out;
}

std::vector<std::string> lanAddresses() {
  ifaddrs* raw = nullptr;
  if (::getifaddrs(&raw) != 0) return {};
  std::unique_ptr<ifaddrs, IfaddrsFree> all(raw);
  return lanAddresses(raw);
}

std::vector<std::string> lanAddresses(const ifaddrs* interfaces) {
  std::vector<std::string> out;
  for (const ifaddrs* a = interfaces; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = a->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
      continue;
    in_addr addr;
    std::memcpy(&addr, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, sizeof addr);
    const uint32_t host = ntohl(addr.s_addr);
    if ((host >> 16) == 0xA9FE) continue;  // 169.254.0.0/16: link-local, given when DHCP failed
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr, text, sizeof text)) continue;
    if (std::find(out.begin(), out.end(), text) == out.end()) out.emplace_back(text);
  }
  return out;
}

std::string bannerText(const std::vector<OpenAddress>& addresses, bool withToken,
                       std::string_view qr) {
  std::string out = withToken
                        ? "\nOpen vistrel in a browser (each link carries the access token):\n"
                        : "\nOpen vistrel in a browser:\n";
  std::size_t width = 0;
  for (const auto& a : addresses) width = std::max(width, a.url.size());
  for (const auto& a : addresses) {
    out += a.where.empty() ? fmt::format("  {}\n", a.url)
                           : fmt::format("  {:<{}}  {}\n", a.url, width, a.where);
  }
  if (!qr.empty()) {
    out += "\n";
    out += qr;
    out += "Scan the code with a phone's camera to open the first link.\n";
  }
  out += "\n";
  return out;
}

std::string shownInLog(std::string_view u, std::string_view secret) {
  std::string out(u);
  if (secret.empty()) return out;
  const std::string full = fmt::format("token={}", secret);
  for (auto at = out.find(full); at != std::string::npos;
       at = out.find(full, at + kTokenShown.size()))
    out.replace(at, full.size(), kTokenShown);
  return out;
}

}  // namespace vistrel
