#include "vistrel/agent/mcp_route.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vistrel {

using json = nlohmann::ordered_json;

namespace {

const McpServer& server() {
  static const McpServer s("vistrel", "1", "", {});
  return s;
}

constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

Reply post(std::string body, std::vector<std::pair<std::string, std::string>> headers = {
                                 {"Content-Type", "application/json"},
                                 {"Accept", "application/json, text/event-stream"}}) {
  HttpRequest r;
  r.method = "POST";
  r.target = r.path = "/mcp";
  r.headers = std::move(headers);
  r.headers.emplace_back("Host", "127.0.0.1:8100");
  r.body = std::move(body);
  return mcpReply(server(), r);
}

std::string bodyOf(const Reply& r) { return r.body ? *r.body : std::string(); }

std::string header(const Reply& r, const std::string& name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return {};
}

}  // namespace

TEST(McpRoute, ARequestGetsItsResponseAndANotificationA202) {
  Reply r = post(kPing);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), "application/json");
  EXPECT_EQ(bodyOf(r), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n");
  Reply note = post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(note.status, 202);
  EXPECT_EQ(note.body, nullptr);
}

TEST(McpRoute, RefusesWhatTheTransportDoesNotTake) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  const Headers plain{{"Content-Type", "application/json"}};
  auto with = [&](Headers extra) {
    Headers h = plain;
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  };
  struct Case {
    const char* what;
    std::string body;
    Headers headers;
    int status;
    const char* message;
  } cases[] = {
      {"another site's page", kPing, with({{"Origin", "http://evil.example"}}), 403,
       "cross-origin request refused"},
      {"a cross-site fetch", kPing, with({{"Sec-Fetch-Site", "cross-site"}}), 403,
       "cross-origin request refused"},
      {"a form's body",
       kPing,
       {{"Content-Type", "text/plain"}},
       415,
       "Content-Type must be application/json"},
      {"no Content-Type", kPing, {}, 415, "Content-Type must be application/json"},
      {"no JSON accepted", kPing, with({{"Accept", "text/event-stream"}}), 406,
       "the reply is application/json, which Accept leaves out"},
      {"a version not spoken", kPing, with({{"MCP-Protocol-Version", "2025-03-26"}}), 400,
       "unsupported MCP-Protocol-Version: 2025-03-26 (spoken here: 2025-11-25, 2025-06-18)"},
      {"not JSON", "{", plain, 400, "parse error: the body is not JSON"},
      {"a batch", std::string("[") + kPing + "]", plain, 400,
       "one message per request, not a batch"},
  };
  for (const auto& c : cases) {
    Reply r = post(c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.what;
    auto body = nlohmann::ordered_json::parse(bodyOf(r), nullptr, false);
    EXPECT_TRUE(body["id"].is_null()) << c.what;
    EXPECT_EQ(body["error"]["message"], c.message) << c.what;
  }
}

TEST(McpRoute, BytesThatAreNotUtf8AreAnsweredAsReplacementCharacters) {
  Reply r = post(kPing, {{"Content-Type", "application/json"}, {"MCP-Protocol-Version", "1\x98"}});
  EXPECT_EQ(r.status, 400);
  auto body = nlohmann::ordered_json::parse(bodyOf(r));
  EXPECT_EQ(body["error"]["message"],
            "unsupported MCP-Protocol-Version: 1\uFFFD (spoken here: 2025-11-25, 2025-06-18)");
}

TEST(McpRoute, TakesTheUsualSpellingsOfWhatItNeeds) {
  const std::vector<std::pair<std::string, std::string>> ok[] = {
      {{"Content-Type", "application/json; charset=utf-8"}},
      {{"content-type", "Application/JSON"}, {"Accept", "*/*"}},
      {{"Content-Type", "application/json"}, {"Accept", "text/html, application/*;q=0.8"}},
      {{"Content-Type", "application/json"}, {"MCP-Protocol-Version", "2025-06-18"}},
      {{"Content-Type", "application/json"}, {"Origin", "http://127.0.0.1:8100"}},
  };
  for (const auto& headers : ok) EXPECT_EQ(post(kPing, headers).status, 200) << headers[0].second;
}

}  // namespace vistrel
