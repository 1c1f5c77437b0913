#include "vistrel/http/http_server.h"

#include "http_testing.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

namespace vistrel {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

namespace {

TEST(HttpRequest, HeaderIgnoresCaseAndTakesTheFirst) {
  HttpRequest req;
  req.headers = {{"If-None-Match", "\"1\""}, {"if-none-match", "\"2\""}, {"X", ""}};
  EXPECT_EQ(req.header("IF-NONE-MATCH"), "\"1\"");
  EXPECT_EQ(req.header("X"), "");
  EXPECT_EQ(req.header("Absent"), "");
}

TEST(TextError, IsPlainTextWithANewline) {
  Reply r = textError(503, "no frame yet");
  EXPECT_EQ(r.status, 503);
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r.headers, (H{{"Content-Type", "text/plain; charset=utf-8"},
                          {"X-Content-Type-Options", "nosniff"}}));
  ASSERT_TRUE(r.body);
  EXPECT_EQ(*r.body, "no frame yet\n");
}

TEST(ParseQuery, Decodes) {
  using Q = std::map<std::string, std::string>;
  const std::pair<std::string, Q> cases[] = {
      {"", {}},
      {"a=1&b=x%20y", {{"a", "1"}, {"b", "x y"}}},
      {"q=a+b%2Bc", {{"q", "a b+c"}}},
      {"a=1&a=2", {{"a", "1"}}},
      {"flag&x=", {{"flag", ""}, {"x", ""}}},
      {"&&a=1&", {{"a", "1"}}},
      {"bad=%zz&ok=1&cut=%4", {{"ok", "1"}}},
      {"a=1;b=2&c=3", {{"c", "3"}}},
      {"k%3D=v%26w", {{"k=", "v&w"}}},
      {"v=%E2%80%94", {{"v", "\xE2\x80\x94"}}},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(parseQuery(query), want) << query;
}

Reply echo(const HttpRequest& req) {
  Reply r;
  r.headers = {{"X-Path", req.path}, {"X-Query", req.query}, {"X-Method", req.method}};
  r.body = std::make_shared<const std::string>(req.body);
  return r;
}

// A blocking HTTP/1.1 client on one connection.
class Client {
 public:
  explicit Client(uint16_t port) : sock_(ioc_) {
    sock_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  http::response<http::string_body> request(
      http::verb method, std::string target,
      std::vector<std::pair<std::string, std::string>> headers = {}, std::string body = "") {
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "test");
    for (auto& [k, v] : headers) req.set(k, v);
    req.body() = std::move(body);
    req.prepare_payload();
    http::write(sock_, req);
    return read(method == http::verb::head);
  }
  http::response<http::string_body> read(bool head = false) {
    http::response_parser<http::string_body> p;
    p.skip(head);
    http::read(sock_, buf_, p);
    return p.release();
  }
  void sendRaw(std::string_view bytes) { net::write(sock_, net::buffer(bytes)); }
  // Reads until the server closes; true when it did (rather than failing otherwise).
  bool closedByServer() {
    boost::system::error_code ec;
    char c[256];
    while (!ec) sock_.read_some(net::buffer(c), ec);
    return ec == net::error::eof;
  }

 private:
  net::io_context ioc_;
  tcp::socket sock_;
  boost::beast::flat_buffer buf_;
};

Router echoRouter() {
  Router r;
  r.handle("/echo", echo);
  r.handle("/a", [](const HttpRequest&) { return textError(200, "a"); });
  return r;
}

TEST(Router, MatchesExactPathsAndSendsTheRestToTheFallback) {
  Router r = echoRouter();
  r.fallback([](const HttpRequest& req) {
    return textError(req.path == "/" ? 200 : 404, "page " + req.path);
  });
  TestServer server(std::move(r));
  Client c(server.port());
  const std::pair<std::string, std::string> cases[] = {
      {"/a", "a\n"},         {"/a?x=1", "a\n"},
      {"/a/", "page /a/\n"}, {"/a/b", "page /a/b\n"},
      {"/ab", "page /ab\n"}, {"/", "page /\n"},
      {"/A", "page /A\n"},   {"/index.html", "page /index.html\n"},
  };
  for (const auto& [target, body] : cases)
    EXPECT_EQ(c.request(http::verb::get, target).body(), body) << target;
}

TEST(Router, WithoutFallbackUnmatchedPathsGet404) {
  TestServer server(echoRouter());
  Client c(server.port());
  auto res = c.request(http::verb::get, "/frame/");
  EXPECT_EQ(res.result_int(), 404u);
  EXPECT_EQ(res.body(), "404 page not found\n");
  EXPECT_EQ(res[http::field::content_type], "text/plain; charset=utf-8");
  EXPECT_EQ(res["X-Content-Type-Options"], "nosniff");
}

TEST(HttpServer, PassesMethodPathQueryAndBodyForAnyMethod) {
  TestServer server(echoRouter());
  Client c(server.port());
  for (auto verb : {http::verb::get, http::verb::post, http::verb::put, http::verb::delete_,
                    http::verb::options, http::verb::patch}) {
    auto res = c.request(verb, "/echo?a=1&b", {}, "payload");
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res["X-Method"], http::to_string(verb));
    EXPECT_EQ(res["X-Path"], "/echo");
    EXPECT_EQ(res["X-Query"], "a=1&b");
    EXPECT_EQ(res.body(), "payload");
  }
}

TEST(HttpServer, HeadGetsHeadersWithoutTheBody) {
  TestServer server(echoRouter());
  Client c(server.port());
  auto res = c.request(http::verb::head, "/echo", {}, "12345");
  EXPECT_EQ(res[http::field::content_length], "5");
  // The connection is still in step: the next reply is read whole.
  EXPECT_EQ(c.request(http::verb::post, "/echo", {}, "next").body(), "next");
}

TEST(HttpServer, BodylessStatusesCarryNoLength) {
  Router r;
  r.handle("/304", [](const HttpRequest&) {
    Reply x;
    x.status = 304;
    x.headers = {{"ETag", "\"1\""}};
    return x;
  });
  r.handle("/empty", [](const HttpRequest&) { return Reply{}; });
  TestServer server(std::move(r));
  Client c(server.port());
  auto res = c.request(http::verb::get, "/304");
  EXPECT_EQ(res.result_int(), 304u);
  EXPECT_EQ(res.count(http::field::content_length), 0u);
  EXPECT_EQ(res[http::field::etag], "\"1\"");
  auto empty = c.request(http::verb::get, "/empty");
  EXPECT_EQ(empty[http::field::content_length], "0");
}

TEST(HttpServer, KeepsAliveAndClosesWhenAsked) {
  TestServer server(echoRouter());
  Client c(server.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.request(http::verb::get, "/a").body(), "a\n");
  auto res = c.request(http::verb::get, "/a", {{"Connection", "close"}});
  EXPECT_FALSE(res.keep_alive());
  EXPECT_TRUE(c.closedByServer());
}

TEST(HttpServer, AnswersPipelinedRequestsInOrder) {
  TestServer server(echoRouter());
  Client c(server.port());
  c.sendRaw(
      "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\n\r\n1"
      "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 1\r\n\r\n2");
  EXPECT_EQ(c.read().body(), "1");
  EXPECT_EQ(c.read().body(), "2");
}

TEST(HttpServer, RefusesMalformedRequestsAndCloses) {
  TestServer server(echoRouter());
  Client c(server.port());
  c.sendRaw("GET /a HTTP/1.1\r\nBad Header\r\n\r\n");
  auto res = c.read();
  EXPECT_EQ(res.result_int(), 400u);
  EXPECT_TRUE(c.closedByServer());
}

TEST(HttpServer, AnswersExpectContinue) {
  TestServer server(echoRouter());
  Client c(server.port());
  c.sendRaw("POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(c.read().result_int(), 100u);
  c.sendRaw("abc");
  EXPECT_EQ(c.read().body(), "abc");
}

TEST(HttpServer, BlockingRoutesDoNotHoldTheIoThread) {
  std::promise<void> answered;
  auto answeredF = answered.get_future().share();
  Router r = echoRouter();
  // The blocking route returns only after a plain request has been answered, which on a single
  // I/O thread is possible only when the blocking call runs elsewhere.
  r.handle(
      "/slow",
      [answeredF](const HttpRequest&) {
        const bool ok = answeredF.wait_for(30s) == std::future_status::ready;
        return textError(200, ok ? "after" : "stuck");
      },
      true);
  TestServer server(std::move(r), 1);
  auto slow = std::async(std::launch::async, [&] {
    Client c(server.port());
    return c.request(http::verb::get, "/slow").body();
  });
  std::this_thread::sleep_for(100ms);
  Client c(server.port());
  EXPECT_EQ(c.request(http::verb::get, "/a").body(), "a\n");
  answered.set_value();
  EXPECT_EQ(slow.get(), "after\n");
}

TEST(HttpServer, RefusesOtherMethodsWith405AndAllow) {
  Router r;
  r.handle("/in", echo, false, {"POST"});
  r.handle("/read", echo, false, kReadMethods);
  r.fallback([](const HttpRequest&) { return textError(200, "page"); }, kReadMethods);
  TestServer server(std::move(r));
  Client c(server.port());
  struct Case {
    http::verb verb;
    const char* target;
    unsigned status;
    const char* allow;
  } cases[] = {
      {http::verb::post, "/in", 200, ""},
      {http::verb::get, "/in", 405, "POST"},
      {http::verb::delete_, "/read", 405, "GET, HEAD"},
      {http::verb::head, "/read", 200, ""},
      {http::verb::get, "/read", 200, ""},
      {http::verb::post, "/", 405, "GET, HEAD"},
  };
  for (const auto& k : cases) {
    auto res = c.request(k.verb, k.target);
    EXPECT_EQ(res.result_int(), k.status) << k.target;
    EXPECT_EQ(res[http::field::allow], k.allow) << k.target;
  }
}

TEST(HttpServer, RefusesHostsThePolicyDoesNotAllow) {
  ServerOptions o;
  o.hosts = std::make_shared<const HostPolicy>(std::vector<std::string>{},
                                               std::vector<std::string>{"proxy.example"});
  TestServer server(echoRouter(), 2, o);
  Client c(server.port());
  for (const char* host : {"127.0.0.1:1", "localhost", "proxy.example:443"})
    EXPECT_EQ(c.request(http::verb::get, "/a", {{"Host", host}}).result_int(), 200u) << host;
  auto res = c.request(http::verb::get, "/a", {{"Host", "evil.example"}});
  EXPECT_EQ(res.result_int(), 403u);
  EXPECT_EQ(res.body(), "unknown host refused\n");
}

ServerOptions quickDeadlines() {
  ServerOptions o;
  o.headDeadline = 400ms;
  o.idleDeadline = 1500ms;
  o.writeDeadline = 400ms;
  return o;
}

TEST(HttpServer, HalfSentHeadsAreClosedButIdleConnectionsWaitLonger) {
  TestServer server(echoRouter(), 2, quickDeadlines());
  RawClient silent(server.port());
  RawClient half(server.port());
  half.send("GET /a HTTP/1.1\r\nHost: t\r\n");
  Client idle(server.port());
  EXPECT_EQ(idle.request(http::verb::get, "/a").body(), "a\n");
  EXPECT_TRUE(half.closedWithin(5s));
  EXPECT_TRUE(silent.closedWithin(5s));
  // Past the head deadline, well within the idle one: the kept-alive connection still serves.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(idle.request(http::verb::get, "/a").body(), "a\n");
  EXPECT_TRUE(idle.closedByServer());
}

TEST(HttpServer, WritesThatMakeNoProgressAreCut) {
  Router r;
  auto big = std::make_shared<const std::string>(64 << 20, 'x');
  r.handle("/big", [big](const HttpRequest&) {
    Reply x;
    x.body = big;
    return x;
  });
  TestServer server(std::move(r), 2, quickDeadlines());
  RawClient stalled(server.port(), 4096);
  stalled.send("GET /big HTTP/1.1\r\nHost: t\r\n\r\n");
  stalled.readSome(1s);  // the start arrives; the rest cannot while nothing is read
  std::this_thread::sleep_for(1500ms);
  // Drain what the kernel buffered; the server gave up long before 64 MB went out.
  size_t got = 0;
  for (std::string s; !(s = stalled.readSome(2s)).empty();) got += s.size();
  EXPECT_LT(got, size_t{64} << 20);
  EXPECT_TRUE(stalled.closedWithin(1s));
}

TEST(HttpServer, ListenFailuresNameTheAddress) {
  auto first = HttpServer::open("127.0.0.1:0", Router{});
  ASSERT_TRUE(first);
  const std::string taken = "127.0.0.1:" + std::to_string((*first)->port());
  const std::pair<std::string, std::string> cases[] = {
      {taken, "listen tcp " + taken + ": bind: Address already in use"},
      {"8100", "listen tcp 8100: address 8100: missing port in address"},
      {"127.0.0.1:99999", "listen tcp 127.0.0.1:99999: address 127.0.0.1:99999: invalid port"},
      {"127.0.0.1:http", "listen tcp 127.0.0.1:http: address 127.0.0.1:http: invalid port"},
      {"::1:80", "listen tcp ::1:80: address ::1:80: too many colons in address"},
  };
  for (const auto& [addr, want] : cases) {
    auto s = HttpServer::open(addr, Router{});
    ASSERT_FALSE(s) << addr;
    EXPECT_EQ(s.error().message, want);
  }
}

TEST(HttpServer, ListensOnEveryInterfaceForAnEmptyHost) {
  auto s = HttpServer::open(":0", echoRouter());
  ASSERT_TRUE(s) << s.error().message;
  const uint16_t port = (*s)->port();
  std::thread t([&] { (void)(*s)->run(2); });
  {
    Client c(port);
    EXPECT_EQ(c.request(http::verb::get, "/a").body(), "a\n");
  }
  (*s)->stop();
  t.join();
}

}  // namespace

}  // namespace vistrel
