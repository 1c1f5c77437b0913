#include "vistrel/agent/mcp_server.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

// Two small tools: one that says back its text, one that fails the way a library can.
McpServer testServer() {
  Tool echo{"echo",
            "Echo",
            "Says the text back.",
            json::parse(R"({"type":"object","properties":{"text":{"type":"string"}},
                            "required":["text"],"additionalProperties":false})"),
            {{"readOnlyHint", true}},
            [](const json& a) { return textResult("said " + a["text"].get<std::string>()); }};
  Tool boom{
      "boom",         "Boom",
      "Fails.",       json::parse(R"({"type":"object"})"),
      json::object(), [](const json&) -> ToolResult { throw std::runtime_error("it broke"); }};
  return McpServer("vistrel", "9.9", "Use it well.", {echo, boom});
}

json request(const char* method, json params = nullptr, json id = 1) {
  RpcMessage m;
  m.kind = RpcMessage::Request;
  m.id = std::move(id);
  m.method = method;
  m.params = std::move(params);
  return testServer().handle(m).value_or(json());
}

json call(json params) { return request("tools/call", std::move(params)); }

}  // namespace

TEST(McpServer, InitializeAgreesOnAVersionAndNamesTheTools) {
  const struct {
    json asked;
    const char* agreed;
  } cases[] = {{"2025-11-25", "2025-11-25"},
               {"2025-06-18", "2025-06-18"},
               {"2024-11-05", "2025-11-25"},
               {nullptr, "2025-11-25"}};
  for (const auto& c : cases) {
    json params = json::object();
    if (!c.asked.is_null()) params["protocolVersion"] = c.asked;
    json r = request("initialize", params)["result"];
    EXPECT_EQ(r["protocolVersion"], c.agreed) << c.asked;
    EXPECT_EQ(r["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(r["serverInfo"]["name"], "vistrel");
    EXPECT_EQ(r["serverInfo"]["version"], "9.9");
    EXPECT_EQ(r["instructions"], "Use it well.");
  }
  EXPECT_EQ(request("ping").dump(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
  json tools = request("tools/list", nullptr, "t")["result"]["tools"];
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0]["name"], "echo");
  EXPECT_EQ(tools[0]["inputSchema"]["required"], json::array({"text"}));
  EXPECT_EQ(tools[0]["annotations"]["readOnlyHint"], true);
  EXPECT_FALSE(tools[1].contains("annotations"));
}

TEST(McpServer, ACallRunsTheToolWithArgumentsThatFitItsSchema) {
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", {{"text", "hi"}}}})["result"].dump(),
            R"({"content":[{"type":"text","text":"said hi"}],"isError":false})");
  // Bad input is the tool's error, for the model to correct; a broken tool's too.
  EXPECT_EQ(call({{"name", "echo"}, {"arguments", {{"text", 5}}}})["result"].dump(),
            R"({"content":[{"type":"text","text":"echo: \"text\" must be a string"}],)"
            R"("isError":true})");
  EXPECT_EQ(call({{"name", "echo"}})["result"]["content"][0]["text"], "echo: \"text\" is missing");
  EXPECT_EQ(call({{"name", "boom"}})["result"]["content"][0]["text"], "boom failed: it broke");
  // What is not a call of a tool here is the protocol's error.
  EXPECT_EQ(call({{"name", "nope"}})["error"].dump(),
            R"({"code":-32602,"message":"unknown tool: nope"})");
  EXPECT_EQ(call(json::object())["error"]["code"], kInvalidParams);
  // A request without params is one with none.
  EXPECT_EQ(request("tools/call")["error"]["code"], kInvalidParams);
  EXPECT_EQ(request("initialize")["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(request("resources/list")["error"].dump(),
            R"({"code":-32601,"message":"method not found: resources/list"})");
}

TEST(McpServer, NotificationsAndResponsesGetNoAnswer) {
  for (auto kind : {RpcMessage::Notification, RpcMessage::Response}) {
    RpcMessage m;
    m.kind = kind;
    m.method = "tools/call";
    m.params = {{"name", "boom"}};
    EXPECT_FALSE(testServer().handle(m));
  }
}

}  // namespace vistrel
