// The Model Context Protocol's server side, transport aside: initialize (with the protocol
// version both sides speak), ping, and tools (tools/list, tools/call) over JSON-RPC messages.
// Each tool's arguments are checked against its input schema before it runs; a tool reports a
// failure as a result with isError, as MCP asks, so that the model that called it can correct
// itself. Immutable once made; handle() may run on many threads at once and blocks while a tool
// runs.
#pragma once

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vistrel/agent/jsonrpc.h"

namespace vistrel {

// The protocol versions spoken, newest first: the newest is what the official TypeScript SDK's
// current release speaks; the one before it differs from it in nothing these tools use.
inline constexpr std::array<std::string_view, 2> kMcpVersions{"2025-11-25", "2025-06-18"};

bool supportedMcpVersion(std::string_view version);

struct ToolResult {
  nlohmann::ordered_json content = nlohmann::ordered_json::array();  // text and image items
  std::optional<nlohmann::ordered_json> structured;                  // structuredContent
  bool isError = false;
};

// A result of one text item; an error result when `isError`.
ToolResult textResult(std::string text, bool isError = false);

struct Tool {
  std::string name;
  std::string title;
  std::string description;
  nlohmann::ordered_json inputSchema;
  nlohmann::ordered_json annotations = nlohmann::ordered_json::object();  // hints for the client
  // Runs with arguments that fit the schema; blocks as long as the tool works.
  std::function<ToolResult(const nlohmann::ordered_json& arguments)> run;
};

class McpServer {
 public:
  McpServer(std::string name, std::string version, std::string instructions,
            std::vector<Tool> tools);

  // The response to a request; none for a notification or a response, which need no answer.
  std::optional<nlohmann::ordered_json> handle(const RpcMessage& message) const;

  const std::vector<Tool>& tools() const { return tools_; }

 private:
  nlohmann::ordered_json initialize(const nlohmann::ordered_json& params) const;
  nlohmann::ordered_json listTools() const;
  nlohmann::ordered_json call(const RpcMessage& m) const;

  std::string name_;
  std::string version_;
  std::string instructions_;
  std::vector<Tool> tools_;
};

}  // namespace vistrel
