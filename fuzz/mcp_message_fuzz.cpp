// A POST to /mcp as the transport reads it, on one input: the first line is the Origin header,
// the second the MCP-Protocol-Version header, the rest the body. The server has one tool that
// takes the usual kinds of arguments, so that the schema check sees what a caller may send.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vistrel/agent/mcp_route.h"

using namespace vistrel;
using json = nlohmann::ordered_json;

namespace {

const McpServer& server() {
  static const McpServer s(
      "vistrel", "1", "",
      {{"tool", "Tool", "Takes a bit of everything.",
        json::parse(R"({"type":"object","properties":{"x":{"type":"number","minimum":0},
          "n":{"type":"integer","maximum":9},"s":{"type":"string","maxLength":8},
          "e":{"type":"string","enum":["a","b"]}},"required":["x"],
          "additionalProperties":false})"),
        json::object(), [](const json&) { return textResult("ok"); }}});
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = fuzz::fields(data, size, 3);
  HttpRequest req;
  req.method = "POST";
  req.target = req.path = "/mcp";
  req.headers = {{"Host", "127.0.0.1:8100"},
                 {"Content-Type", "application/json"},
                 {"Origin", f[0]},
                 {"MCP-Protocol-Version", f[1]}};
  req.body = f[2];
  Reply r = mcpReply(server(), req);
  // Every answer but the 202 is one JSON-RPC message.
  if (r.status == 202) return 0;
  if (!r.body || !json::accept(*r.body)) std::abort();
  return 0;
}
