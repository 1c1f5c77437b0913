#include "vistrel/http/http_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "base/text.h"

namespace vistrel {

namespace {

std::string canonicalName(std::string_view host) {
  std::string h = base::lower(host);
  while (h.ends_with('.')) h.pop_back();
  return h;
}

// The scheme's default port, empty for a scheme this server does not speak.
std::string_view defaultPort(std::string_view scheme) {
  return scheme == "http" ? "80" : scheme == "https" ? "443" : "";
}

struct Origin {
  std::string scheme;
  HostPort at;
};

// "scheme://host[:port]"; none for anything else, "null" included.
std::optional<Origin> parseOrigin(std::string_view origin) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  std::string scheme = base::lower(origin.substr(0, sep));
  std::string_view rest = origin.substr(sep + 3);
  rest = rest.substr(0, rest.find('/'));
  if (rest.empty() || defaultPort(scheme).empty()) return std::nullopt;
  return Origin{scheme, splitHostPort(rest, defaultPort(scheme))};
}

bool ipLiteral(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

}  // namespace

HostPort splitHostPort(std::string_view s, std::string_view dflt) {
  std::string_view host = s, port;
  if (s.starts_with('[')) {
    const auto close = s.find(']');
    host = s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    if (close != std::string_view::npos && close + 1 < s.size() && s[close + 1] == ':')
      port = s.substr(close + 2);
  } else if (const auto colon = s.rfind(':'); colon != std::string_view::npos) {
    host = s.substr(0, colon);
    port = s.substr(colon + 1);
  }
  return HostPort{canonicalName(host), std::string(port.empty() ? dflt : port)};
}

bool crossSite(const HttpRequest& req) {
  if (base::lower(req.header("Sec-Fetch-Site")) == "cross-site") return true;
  const std::string origin = req.header("Origin");
  if (origin.empty()) return false;
  auto from = parseOrigin(origin);
  const std::string host = req.header("Host");
  if (!from || host.empty()) return true;
  return !(from->at == splitHostPort(host, defaultPort(from->scheme)));
}

HostPolicy::HostPolicy(std::vector<std::string> ownNames, std::vector<std::string> extra) {
  for (const auto& n : ownNames) {
    if (n.empty()) continue;
    names_.push_back(canonicalName(n));
    names_.push_back(canonicalName(n) + ".local");
  }
  for (const auto& n : extra)
    if (!n.empty()) names_.push_back(canonicalName(n));
}

bool HostPolicy::allows(std::string_view hostHeader) const {
  if (hostHeader.empty()) return true;
  const std::string host = splitHostPort(hostHeader, "").host;
  if (host == "localhost" || host.ends_with(".localhost") || ipLiteral(host)) return true;
  return std::find(names_.begin(), names_.end(), host) != names_.end();
}

std::vector<std::string> machineNames() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return {};
  std::string full = buf;
  std::vector<std::string> out{full};
  if (auto dot = full.find('.'); dot != std::string::npos && dot > 0)
    out.push_back(full.substr(0, dot));
  return out;
}

std::vector<std::string> splitHostList(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string item = base::trimSpace(list.substr(0, comma));
    if (!item.empty()) out.push_back(std::move(item));
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return out;
}

}  // namespace vistrel
