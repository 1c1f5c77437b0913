#include "vistrel/agent/jsonrpc.h"

#include <gtest/gtest.h>

#include <string>

namespace vistrel {

TEST(Rpc, ReadsRequestsNotificationsAndResponses) {
  auto request = parseRpc(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"a":1}})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->kind, RpcMessage::Request);
  EXPECT_EQ(request->id, 7);
  EXPECT_EQ(request->method, "tools/list");
  EXPECT_EQ(request->params["a"], 1);

  auto named = parseRpc(R"({"jsonrpc":"2.0","id":"x-1","method":"ping"})");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->id, "x-1");
  EXPECT_EQ(named->params, nlohmann::ordered_json::object());

  auto note = parseRpc(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_TRUE(note);
  EXPECT_EQ(note->kind, RpcMessage::Notification);

  auto response = parseRpc(R"({"jsonrpc":"2.0","id":3,"result":{}})");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->kind, RpcMessage::Response);
}

TEST(Rpc, RefusesWhatIsNotOneMessage) {
  struct Case {
    std::string body;
    int code;
    const char* message;
  } cases[] = {
      {"", kParseError, "parse error: the body is not JSON"},
      {"{\"jsonrpc\":", kParseError, "parse error: the body is not JSON"},
      {std::string(40, '[') + std::string(40, ']'), kParseError, "parse error: nested too deeply"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kInvalidRequest,
       "one message per request, not a batch"},
      {R"("ping")", kInvalidRequest, "a message is a JSON object"},
      {R"({"id":1,"method":"ping"})", kInvalidRequest, "\"jsonrpc\" must be \"2.0\""},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kInvalidRequest,
       "\"jsonrpc\" must be \"2.0\""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidRequest,
       "\"id\" must be a string or an integer"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", kInvalidRequest,
       "\"id\" must be a string or an integer"},
      {R"({"jsonrpc":"2.0","id":1,"method":3})", kInvalidRequest, "\"method\" must be a string"},
      {R"({"jsonrpc":"2.0","id":1,"method":"x","params":[1]})", kInvalidRequest,
       "\"params\" must be an object"},
      {R"({"jsonrpc":"2.0","id":1})", kInvalidRequest,
       "a message needs a \"method\", or a result or an error"},
  };
  for (const auto& c : cases) {
    auto m = parseRpc(c.body);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error().code, c.code) << c.body;
    EXPECT_EQ(m.error().message, c.message) << c.body;
  }
}

TEST(Rpc, RepliesCarryTheRequestsId) {
  EXPECT_EQ(rpcResult("a", {{"x", 1}}).dump(), R"({"jsonrpc":"2.0","id":"a","result":{"x":1}})");
  EXPECT_EQ(rpcError(nullptr, {kInvalidRequest, "no"}).dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"no"}})");
}

}  // namespace vistrel
