#include "vistrel/agent/mcp_server.h"

#include <exception>

#include "vistrel/agent/tool_schema.h"

namespace vistrel {

using json = nlohmann::ordered_json;

bool supportedMcpVersion(std::string_view version) {
  for (std::string_view v : kMcpVersions)
    if (v == version) return true;
  return false;
}

ToolResult textResult(std::string text, bool isError) {
  ToolResult r;
  r.content.push_back({{"type", "text"}, {"text", std::move(text)}});
  r.isError = isError;
  return r;
}

McpServer::McpServer(std::string name, std::string version, std::string instructions,
                     std::vector<Tool> tools)
    : name_(std::move(name)),
      version_(std::move(version)),
      instructions_(std::move(instructions)),
      tools_(std::move(tools)) {}

std::optional<json> McpServer::handle(const RpcMessage& message) const {
  if (message.kind != RpcMessage::Request) return std::nullopt;
  RpcMessage m = message;
  if (!m.params.is_object()) m.params = json::object();
  if (m.method == "initialize") return rpcResult(m.id, initialize(m.params));
  if (m.method == "ping") return rpcResult(m.id, json::object());
  if (m.method == "tools/list") return rpcResult(m.id, listTools());
  if (m.method == "tools/call") return call(m);
  return rpcError(m.id, {kMethodNotFound, "method not found: " + m.method});
}

// The version asked for when it is spoken here, else the newest: the client then decides
// whether it can go on with that.
json McpServer::initialize(const json& params) const {
  const json asked = params.value("protocolVersion", json());
  const std::string version = asked.is_string() && supportedMcpVersion(asked.get<std::string>())
                                  ? asked.get<std::string>()
                                  : std::string(kMcpVersions.front());
  return {{"protocolVersion", version},
          {"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"serverInfo", {{"name", name_}, {"title", name_}, {"version", version_}}},
          {"instructions", instructions_}};
}

json McpServer::listTools() const {
  json list = json::array();
  for (const Tool& t : tools_) {
    json entry = {{"name", t.name},
                  {"title", t.title},
                  {"description", t.description},
                  {"inputSchema", t.inputSchema}};
    if (!t.annotations.empty()) entry["annotations"] = t.annotations;
    list.push_back(std::move(entry));
  }
  return {{"tools", std::move(list)}};
}

json McpServer::call(const RpcMessage& m) const {
  const json name = m.params.value("name", json());
  if (!name.is_string()) return rpcError(m.id, {kInvalidParams, "tools/call needs a tool name"});
  const Tool* tool = nullptr;
  for (const Tool& t : tools_)
    if (t.name == name.get<std::string>()) tool = &t;
  if (!tool) return rpcError(m.id, {kInvalidParams, "unknown tool: " + name.get<std::string>()});
  json args = m.params.value("arguments", json::object());
  if (args.is_null()) args = json::object();
  ToolResult r;
  if (auto bad = schemaProblem(tool->inputSchema, args)) {
    r = textResult(tool->name + ": " + *bad, true);
  } else {
    try {
      r = tool->run(args);
    } catch (const std::exception& e) {
      r = textResult(tool->name + " failed: " + e.what(), true);
    }
  }
  json result = {{"content", std::move(r.content)}};
  if (r.structured) result["structuredContent"] = std::move(*r.structured);
  result["isError"] = r.isError;
  return rpcResult(m.id, std::move(result));
}

}  // namespace vistrel
