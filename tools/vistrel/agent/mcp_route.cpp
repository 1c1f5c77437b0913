#include "vistrel/agent/mcp_route.h"

#include <string>
#include <string_view>

#include "base/text.h"
#include "vistrel/http/http_guard.h"

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

// Texts from outside (a header, idb's own words) may hold bytes that are not UTF-8, which JSON
// cannot carry: they are written as U+FFFD.
Reply jsonReply(int status, const json& body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
  r.body = std::make_shared<const std::string>(
      body.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
  return r;
}

// A transport error: the status, and a JSON-RPC error that answers no request in particular.
Reply refused(int status, int code, std::string message) {
  return jsonReply(status, rpcError(nullptr, {code, std::move(message)}));
}

// The media type without its parameters, in lower case ("application/json; charset=utf-8").
std::string mediaType(std::string_view value) {
  return base::lower(base::trimSpace(value.substr(0, value.find(';'))));
}

// Whether an Accept header lets a JSON reply through: absent, or naming application/json,
// application/* or */* among its types.
bool acceptsJson(std::string_view accept) {
  if (base::trimSpace(accept).empty()) return true;
  while (!accept.empty()) {
    const auto comma = accept.find(',');
    const std::string type = mediaType(accept.substr(0, comma));
    if (type == "application/json" || type == "application/*" || type == "*/*") return true;
    accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
  }
  return false;
}

std::string spoken() {
  std::string out;
  for (std::string_view v : kMcpVersions) out += (out.empty() ? "" : ", ") + std::string(v);
  return out;
}

}  // namespace

Reply mcpReply(const McpServer& server, const HttpRequest& req) {
  if (crossSite(req)) return refused(403, kInvalidRequest, "cross-origin request refused");
  if (mediaType(req.header("Content-Type")) != "application/json")
    return refused(415, kInvalidRequest, "Content-Type must be application/json");
  if (!acceptsJson(req.header("Accept")))
    return refused(406, kInvalidRequest, "the reply is application/json, which Accept leaves out");
  // A client names the version it agreed on in every request after initialize; one without the
  // header (curl, an initialize) is answered in the newest.
  const std::string version = base::trimSpace(req.header("MCP-Protocol-Version"));
  if (!version.empty() && !supportedMcpVersion(version))
    return refused(
        400, kInvalidRequest,
        "unsupported MCP-Protocol-Version: " + version + " (spoken here: " + spoken() + ")");
  auto message = parseRpc(req.body);
  if (!message) return refused(400, message.error().code, message.error().message);
  auto response = server.handle(*message);
  if (!response) {
    Reply accepted;
    accepted.status = 202;
    return accepted;
  }
  return jsonReply(200, *response);
}

std::function<Reply(const HttpRequest&)> mcpHandler(std::shared_ptr<const McpServer> server) {
  return [server = std::move(server)](const HttpRequest& req) { return mcpReply(*server, req); };
}

}  // namespace vistrel
