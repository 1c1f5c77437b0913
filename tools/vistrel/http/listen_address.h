// The -listen address: "host:port", "[v6]:port" or ":port" (every interface). Parsing only; the
// server resolves the host and binds. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace vistrel {

struct ListenAddress {
  std::string host;   // empty: every interface; else a name or an address literal, no brackets
  uint16_t port = 0;  // 0: any free port
};

// Splits at the last colon, or after the bracketed IPv6 literal. An empty port asks for any free
// port. Fails as "address 8100: missing port in address", "... too many colons in address",
// "... missing ']' in address" or "... invalid port" (not a decimal number up to 65535).
base::Result<ListenAddress> parseListenAddress(const std::string& addr);

}  // namespace vistrel
