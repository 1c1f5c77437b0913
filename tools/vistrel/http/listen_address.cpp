#include "vistrel/http/listen_address.h"

#include <fmt/format.h>

#include "base/parse.h"

namespace vistrel {

namespace {

struct Split {
  std::string host;
  std::string port;
};

// A bare IPv6 address has colons of its own, so it must be bracketed to carry a port.
base::Result<Split> split(const std::string& addr) {
  const auto problem = [&](std::string_view what) {
    return base::fail(fmt::format("address {}: {}", addr, what));
  };
  if (!addr.empty() && addr.front() == '[') {
    const std::size_t close = addr.find(']');
    if (close == std::string::npos) return problem("missing ']' in address");
    if (close + 1 >= addr.size() || addr[close + 1] != ':')
      return problem("missing port in address");
    return Split{addr.substr(1, close - 1), addr.substr(close + 2)};
  }
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return problem("missing port in address");
  if (addr.find(':') != colon) return problem("too many colons in address");
  return Split{addr.substr(0, colon), addr.substr(colon + 1)};
}

}  // namespace

base::Result<ListenAddress> parseListenAddress(const std::string& addr) {
  auto parts = split(addr);
  if (!parts) return std::unexpected(parts.error());
  if (parts->port.empty()) return ListenAddress{parts->host, 0};
  auto port = base::parseInt<uint16_t>(parts->port);
  if (!port) return base::fail(fmt::format("address {}: invalid port", addr));
  return ListenAddress{parts->host, *port};
}

}  // namespace vistrel
