// The /config query: the query-string decoder and the route that reads it, which must answer
// every query with JSON or a plain error, never a fault. The input is the raw query text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vistrel/frames/config_route.h"
#include "vistrel/frames/presets.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (initPresets(30, "high"), true);
  (void)ready;
  std::string query(reinterpret_cast<const char*>(data), size);
  (void)parseQuery(query);
  HttpRequest req;
  req.method = "GET";
  req.path = "/config";
  req.query = query;
  req.target = "/config?" + query;
  Reply r = configHandler(req);
  if (r.status != 200 && r.status != 400 && r.status != 403 && r.status != 405) std::abort();
  if (!r.body) std::abort();
  initPresets(30, "high");
  return 0;
}
