#include "vistrel/frames/config_route.h"

#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/parse.h"
#include "vistrel/frames/presets.h"
#include "vistrel/http/http_guard.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace {

// The parameter as an integer from lo to hi, when it is present and valid.
std::optional<int> param(const std::map<std::string, std::string>& q, const char* name, int lo,
                         int hi) {
  auto it = q.find(name);
  if (it == q.end()) return std::nullopt;
  auto v = base::parseSignedInt<int>(it->second);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

}  // namespace

Reply configHandler(const HttpRequest& req) {
  const auto query = parseQuery(req.query);
  if (!query.empty() && crossSite(req)) return textError(403, "cross-origin request refused");
  streamCfg c = getCfg();
  if (auto it = query.find("preset"); it != query.end() && !it->second.empty()) {
    if (auto p = presetNamed(it->second)) c = *p;
  }
  if (auto v = param(query, "fps", 1, 30)) c.fps = *v;
  if (auto v = param(query, "w", 0, std::numeric_limits<int>::max())) c.maxW = *v;
  if (auto v = param(query, "q", 0, 100)) c.quality = *v;
  setCfg(c);

  nlohmann::ordered_json body = {
      {"fps", c.fps}, {"idb", settings().idbOK ? 1 : 0}, {"q", c.quality}, {"w", c.maxW}};
  Reply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = std::make_shared<const std::string>(body.dump() + "\n");
  return reply;
}

}  // namespace vistrel
