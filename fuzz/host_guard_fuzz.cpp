// The request guards and the listen address: the Host and Origin comparison, the host policy
// against DNS rebinding, Sec-Fetch-Site, and the -listen address parser. Lines of the input are
// the Host, the Origin, Sec-Fetch-Site, an -allow-host list and a listen address.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vistrel/http/http_guard.h"
#include "vistrel/http/listen_address.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = fuzz::fields(data, size, 5);
  HttpRequest req;
  req.method = "POST";
  req.target = req.path = "/input";
  req.headers = {{"Host", f[0]}, {"Origin", f[1]}, {"Sec-Fetch-Site", f[2]}};
  (void)crossSite(req);
  HostPolicy policy({"fuzzhost"}, splitHostList(f[3]));
  (void)policy.allows(f[0]);
  HostPort hp = splitHostPort(f[0], "80");
  for (char c : hp.host)
    if (c >= 'A' && c <= 'Z') std::abort();  // hosts compare in lower case
  (void)parseListenAddress(f[4]);
  return 0;
}
