// POST /mcp: MCP's Streamable HTTP transport for the agents' server (mcp_server.h). Each POST
// carries one JSON-RPC message; a request is answered with one JSON response (the server opens
// no event streams, so a GET, which would ask for one, is 405 with the router's Allow header),
// a notification or a response with 202 and no body. No session is kept: every request stands
// alone. The handler blocks while a tool runs, so the route is a blocking one; any thread.
//
// What the transport asks of a server, and where it is done: the Host header and the access
// token are checked by the HTTP server for every route (http_server.h), a body over its limit
// is refused there before anything reads it (413), and here a page of another site is refused
// (403, http_guard.h's crossSite) before the body is read.
#pragma once

#include <functional>
#include <memory>

#include "vistrel/agent/mcp_server.h"
#include "vistrel/http/http.h"

namespace vistrel {

// The reply to one POST: 403 for another site's page; 415 unless the body is declared
// application/json; 406 when the client accepts no JSON; 400 for an MCP-Protocol-Version not
// spoken here or a message that is not JSON-RPC (with a JSON-RPC error whose id is null);
// 202 for a notification or a response; 200 with the response to a request.
Reply mcpReply(const McpServer& server, const HttpRequest& req);

std::function<Reply(const HttpRequest&)> mcpHandler(std::shared_ptr<const McpServer> server);

}  // namespace vistrel
