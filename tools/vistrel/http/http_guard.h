// Which requests vistrel answers, and which may change its state. Two browser attacks are kept
// out: a page of another site that sends requests to this server (cross-site requests carry that
// site's Origin, or Sec-Fetch-Site "cross-site"), and DNS rebinding, where a name of the
// attacker's comes to point at this machine, so that its page is same-origin with the server but
// its requests name that foreign host in their Host header. Pure functions and an immutable
// policy; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vistrel/http/http.h"

namespace vistrel {

// Host and port of a Host header or an Origin: the host in lower case without a trailing dot
// and without IPv6 brackets; the port as written, or the given default when none is.
struct HostPort {
  std::string host;
  std::string port;
  bool operator==(const HostPort&) const = default;
};
HostPort splitHostPort(std::string_view hostHeader, std::string_view defaultPort);

// Whether the request comes from another site: Sec-Fetch-Site says "cross-site", or an Origin is
// present and does not name the same host and port as the Host header (a port that is not
// written is the Origin scheme's default, 80 for http and 443 for https, on both sides). An
// Origin of "null" or of another scheme is never this server's. Requests without Origin (curl,
// scripts, <img> loads) count as same-site.
bool crossSite(const HttpRequest& req);

// The host names requests may give: IP literals, localhost and names under .localhost, this
// machine's own names with and without ".local", and the extra names configured.
class HostPolicy {
 public:
  HostPolicy(std::vector<std::string> ownNames, std::vector<std::string> extra);

  // Whether a request with this Host header may be answered. An empty header (an HTTP/1.0
  // client) is allowed: browsers always send one.
  bool allows(std::string_view hostHeader) const;

 private:
  std::vector<std::string> names_;  // lower case, no trailing dot
};

// This machine's host name as the system gives it, and its first label.
std::vector<std::string> machineNames();

// "a.example, b.example" as its non-empty trimmed items.
std::vector<std::string> splitHostList(std::string_view list);

}  // namespace vistrel
