#include "vistrel/agent/jsonrpc.h"

#include <stdexcept>

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

// Deeper than any message: MCP's requests nest a few levels, a tool's arguments a few more.
constexpr int kMaxDepth = 32;

bool validId(const json& id) { return id.is_string() || id.is_number_integer(); }

RpcError invalid(std::string message) { return {kInvalidRequest, std::move(message)}; }

}  // namespace

std::expected<RpcMessage, RpcError> parseRpc(std::string_view body) {
  // Counted as the text is read, so that a body of brackets is refused before it is built.
  json::parser_callback_t deep = [](int depth, json::parse_event_t, json&) {
    if (depth > kMaxDepth) throw std::length_error("nested too deeply");
    return true;
  };
  json doc;
  try {
    doc = json::parse(body, deep);
  } catch (const json::exception&) {
    return std::unexpected(RpcError{kParseError, "parse error: the body is not JSON"});
  } catch (const std::length_error&) {
    return std::unexpected(RpcError{kParseError, "parse error: nested too deeply"});
  }
  if (doc.is_array()) return std::unexpected(invalid("one message per request, not a batch"));
  if (!doc.is_object()) return std::unexpected(invalid("a message is a JSON object"));
  if (doc.value("jsonrpc", json()) != "2.0")
    return std::unexpected(invalid("\"jsonrpc\" must be \"2.0\""));
  RpcMessage m;
  const bool hasId = doc.contains("id");
  if (hasId) {
    m.id = doc["id"];
    if (!validId(m.id)) return std::unexpected(invalid("\"id\" must be a string or an integer"));
  }
  if (!doc.contains("method")) {
    if (hasId && (doc.contains("result") || doc.contains("error"))) {
      m.kind = RpcMessage::Response;
      return m;
    }
    return std::unexpected(invalid("a message needs a \"method\", or a result or an error"));
  }
  if (!doc["method"].is_string()) return std::unexpected(invalid("\"method\" must be a string"));
  m.method = doc["method"].get<std::string>();
  m.kind = hasId ? RpcMessage::Request : RpcMessage::Notification;
  if (auto p = doc.find("params"); p != doc.end() && !p->is_null()) {
    if (!p->is_object()) return std::unexpected(invalid("\"params\" must be an object"));
    m.params = *p;
  }
  return m;
}

json rpcResult(const json& id, json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json rpcError(const json& id, const RpcError& error) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"error", {{"code", error.code}, {"message", error.message}}}};
}

}  // namespace vistrel
