// JSON-RPC 2.0 as MCP's HTTP transport carries it: each request body holds one message, read
// here into a request, a notification or a response, and the replies made for requests. Pure
// functions; any thread.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vistrel {

// The error codes JSON-RPC defines.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

struct RpcError {
  int code = kInvalidRequest;
  std::string message;
};

struct RpcMessage {
  enum Kind { Request, Notification, Response } kind = Request;
  nlohmann::ordered_json id;  // a request's or a response's: a string or an integer
  std::string method;         // a request's or a notification's
  nlohmann::ordered_json params = nlohmann::ordered_json::object();  // empty when none came
};

// The message in a request body: an object with "jsonrpc": "2.0" and a "method" (with an "id",
// a request; without, a notification), or an "id" and a "result" or an "error" (a response).
// Fails with kParseError when the body is not JSON (or nests deeper than any message does), and
// with kInvalidRequest for any other shape: an array (a batch, which this transport no longer
// takes), an id that is null or neither a string nor an integer, params that are not an object.
std::expected<RpcMessage, RpcError> parseRpc(std::string_view body);

// The response to request `id`: its result, or its error.
nlohmann::ordered_json rpcResult(const nlohmann::ordered_json& id, nlohmann::ordered_json result);
nlohmann::ordered_json rpcError(const nlohmann::ordered_json& id, const RpcError& error);

}  // namespace vistrel
