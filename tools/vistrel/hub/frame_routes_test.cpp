#include "vistrel/hub/frame_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "http_testing.h"

namespace vistrel {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

Frame bytes(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// A frame of n bytes whose content depends on `seed`, so that successive frames differ.
Frame bigFrame(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xff);
  return bytes(std::move(s));
}

class FrameRoutes : public ::testing::Test {
 protected:
  FrameRoutes() : server_(routes()) {}

  Router routes() {
    Router r;
    registerFrameRoutes(r, hub_);
    return r;
  }
  void publish(Frame f) { hub_.pushFrameAt(t_ += 1ms, std::move(f)); }

  // One request on a fresh connection; the raw response as sent.
  std::string get(const std::string& path, const std::string& ifNoneMatch = "") {
    RawClient c(server_.port());
    c.send(request(path, ifNoneMatch, true));
    std::string head = c.readUntil("\r\n\r\n");
    auto at = head.find("Content-Length: ");
    size_t n = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    return head + c.readExactly(n);
  }
  static std::string request(const std::string& path, const std::string& inm, bool close = false) {
    std::string r = "GET " + path + " HTTP/1.1\r\nHost: t\r\n";
    if (!inm.empty()) r += "If-None-Match: " + inm + "\r\n";
    if (close) r += "Connection: close\r\n";
    return r + "\r\n";
  }
  static std::string part(const std::string& jpeg) {
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
  }
  // The next chunk of a chunked body, without its framing.
  static std::string readChunk(RawClient& c) {
    std::string size = c.readUntil("\r\n");
    if (size.size() < 3) return {};
    std::string data = c.readExactly(std::stoul(size, nullptr, 16));
    EXPECT_EQ(c.readExactly(2), "\r\n");
    return data;
  }

  Hub hub_;
  MonoClock::time_point t_ = MonoClock::now();
  TestServer server_;
};

const std::string kFrameHeaders =
    "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nETag: \"{v}\"\r\nContent-Type: image/jpeg\r\n"
    "Server-Timing: hold;dur=0\r\nConnection: close\r\nContent-Length: {n}\r\n\r\n";

std::string frameResponse(uint64_t ver, const std::string& jpeg) {
  std::string h = kFrameHeaders;
  h.replace(h.find("{v}"), 3, std::to_string(ver));
  h.replace(h.find("{n}"), 3, std::to_string(jpeg.size()));
  return h + jpeg;
}

// The milliseconds a reply says its request was held for a newer frame, and the reply as it would
// read had it been answered at once.
std::pair<long, std::string> splitHold(std::string reply) {
  const std::string key = "Server-Timing: hold;dur=";
  const auto at = reply.find(key);
  if (at == std::string::npos) return {-1, reply};
  const auto end = reply.find("\r\n", at);
  const long ms = std::stol(reply.substr(at + key.size(), end - at - key.size()));
  reply.replace(at + key.size(), end - at - key.size(), "0");
  return {ms, reply};
}

TEST_F(FrameRoutes, NoFrameYetIs503WithOrWithoutATag) {
  const std::string want =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: 13\r\n\r\nno frame "
      "yet\n";
  EXPECT_EQ(get("/frame"), want);
  EXPECT_EQ(get("/frame", "\"0\""), want);
  EXPECT_EQ(get("/frame", "\"1\""), want);
}

TEST_F(FrameRoutes, AnyOtherTagGetsTheNewestFrameAtOnce) {
  publish(bytes("jpeg-1"));
  publish(bytes("jpeg-2"));
  for (std::string tag : {"", "\"1\"", "W/\"2\"", "\"1\", \"2\"", "*", "2"})
    EXPECT_EQ(get("/frame", tag), frameResponse(2, "jpeg-2")) << tag;
}

TEST_F(FrameRoutes, LongPollAnswersWithTheNextFrame) {
  publish(bytes("jpeg-1"));
  auto reply = std::async(std::launch::async, [&] { return get("/frame", "\"1\""); });
  ASSERT_EQ(reply.wait_for(300ms), std::future_status::timeout) << "answered without waiting";
  publish(bytes("jpeg-1"));  // a repeat is not news
  ASSERT_EQ(reply.wait_for(300ms), std::future_status::timeout) << "woken by a repeat";
  publish(bytes("jpeg-2"));
  const auto [held, rest] = splitHold(reply.get());
  EXPECT_EQ(rest, frameResponse(2, "jpeg-2"));
  // Held from its arrival, a little after the client's 600 ms began, to the new frame.
  EXPECT_GE(held, 500);
  EXPECT_LT(held, 5000);
}

TEST_F(FrameRoutes, LongPollEndsWith304AfterFiveSeconds) {
  publish(bytes("jpeg-1"));
  const auto start = Clock::now();
  const std::string got = get("/frame", "\"1\"");
  EXPECT_GE(Clock::now() - start, 4900ms);
  const auto [held, rest] = splitHold(got);
  EXPECT_EQ(rest,
            "HTTP/1.1 304 Not Modified\r\nCache-Control: no-store\r\nETag: \"1\"\r\nServer-Timing: "
            "hold;dur=0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_GE(held, 4900);
}

TEST_F(FrameRoutes, LongPollKeepsTheConnectionAlive) {
  publish(bytes("jpeg-1"));
  RawClient c(server_.port());
  c.send(request("/frame", "\"1\""));
  std::this_thread::sleep_for(100ms);
  publish(bytes("jpeg-22"));
  EXPECT_NE(c.readUntil("\r\n\r\n").find("ETag: \"2\""), std::string::npos);
  EXPECT_EQ(c.readExactly(7), "jpeg-22");
  c.send(request("/frame", ""));
  EXPECT_NE(c.readUntil("\r\n\r\n").find("200 OK"), std::string::npos);
}

TEST_F(FrameRoutes, ClientLeavingALongPollEndsTheWait) {
  publish(bytes("jpeg-1"));
  // Each waiter holds the change event; the count tells whether the wait is still on.
  const long idle = hub_.current().changed.use_count();
  {
    RawClient c(server_.port());
    c.send(request("/frame", "\"1\""));
    const auto end = Clock::now() + 10s;
    while (hub_.current().changed.use_count() == idle && Clock::now() < end)
      std::this_thread::sleep_for(5ms);
    ASSERT_GT(hub_.current().changed.use_count(), idle);
  }
  // Well before the 5-second timeout would end it.
  const auto end = Clock::now() + 3s;
  while (hub_.current().changed.use_count() != idle && Clock::now() < end)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(hub_.current().changed.use_count(), idle);
}

constexpr char kStreamHead[] =
    "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "Cache-Control: no-cache\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST_F(FrameRoutes, StreamSendsNothingBeforeTheFirstFrame) {
  RawClient c(server_.port());
  c.send(request("/stream", ""));
  EXPECT_EQ(c.readSome(300ms), "");
  publish(bytes("jpeg-1"));
  EXPECT_EQ(c.readUntil("\r\n\r\n"), kStreamHead);
  EXPECT_EQ(readChunk(c), part("jpeg-1"));
  publish(bytes("jpeg-two"));
  EXPECT_EQ(readChunk(c), part("jpeg-two"));
}

TEST_F(FrameRoutes, StreamStartsWithTheCurrentFrame) {
  publish(bytes("jpeg-1"));
  RawClient c(server_.port());
  c.send(request("/stream", ""));
  EXPECT_EQ(c.readUntil("\r\n\r\n"), kStreamHead);
  EXPECT_EQ(readChunk(c), part("jpeg-1"));
}

TEST_F(FrameRoutes, StreamToHttp10IsCloseDelimited) {
  publish(bytes("jpeg-1"));
  RawClient c(server_.port());
  c.send("GET /stream HTTP/1.0\r\n\r\n");
  EXPECT_EQ(c.readUntil("\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
            "Cache-Control: no-cache\r\n\r\n");
  EXPECT_EQ(c.readExactly(part("jpeg-1").size()), part("jpeg-1"));
}

TEST_F(FrameRoutes, BrowsersGetEachFrameFollowedByTheNextPartsHeaders) {
  const std::string next = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
  struct Case {
    const char* query;
    const char* accept;
    bool advanced;
  } cases[] = {
      {"", "image/avif,image/webp,*/*;q=0.8", true},
      {"", "text/html,application/xhtml+xml", true},
      {"", "", false},
      {"", "*/*", false},
      {"?advance=1", "*/*", true},
      {"?advance=0", "image/webp,*/*", false},
      {"?advance=yes", "*/*", false},
  };
  publish(bytes("jpeg-1"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " " + c.accept);
    RawClient client(server_.port());
    client.send(std::string("GET /stream") + c.query +
                " HTTP/1.1\r\nHost: t\r\nAccept: " + c.accept + "\r\n\r\n");
    EXPECT_EQ(client.readUntil("\r\n\r\n"), kStreamHead);
    if (c.advanced) {
      EXPECT_EQ(readChunk(client), next);
      EXPECT_EQ(readChunk(client), "jpeg-1\r\n" + next);
    } else {
      EXPECT_EQ(readChunk(client), part("jpeg-1"));
    }
  }
  // Later frames follow in the same form, each with the header block of the one after it.
  RawClient img(server_.port());
  img.send("GET /stream HTTP/1.1\r\nHost: t\r\nAccept: image/png\r\n\r\n");
  img.readUntil("\r\n\r\n");
  readChunk(img);
  readChunk(img);
  publish(bytes("jpeg-two"));
  EXPECT_EQ(readChunk(img), "jpeg-two\r\n" + next);
}

TEST_F(FrameRoutes, HeadStreamIsTheHeadersAloneAndKeepsTheConnection) {
  publish(bytes("jpeg-1"));
  RawClient c(server_.port());
  c.send("HEAD /stream HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(c.readUntil("\r\n\r\n"), kStreamHead);
  c.send(request("/frame", "", true));
  std::string frame = c.readUntil("\r\n\r\n");
  frame += c.readExactly(6);
  EXPECT_EQ(frame, frameResponse(1, "jpeg-1"));
}

TEST_F(FrameRoutes, OnlyReadMethodsAreAnswered) {
  publish(bytes("jpeg-1"));
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    for (const char* path : {"/frame", "/stream"}) {
      RawClient c(server_.port());
      c.send(std::string(method) + " " + path +
             " HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
      const std::string head = c.readUntil("\r\n\r\n");
      EXPECT_TRUE(head.starts_with("HTTP/1.1 405 Method Not Allowed\r\n"))
          << method << path << head;
      EXPECT_NE(head.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << head;
    }
  }
}

TEST_F(FrameRoutes, StalledStreamClientSlowsNobody) {
  publish(bigFrame(1 << 18, 0));
  RawClient stalled(server_.port(), 4096);
  stalled.send(request("/stream", ""));
  RawClient reader(server_.port());
  reader.send(request("/stream", ""));
  reader.readUntil("\r\n\r\n");
  ASSERT_EQ(readChunk(reader).size(), part(*bigFrame(1 << 18, 0)).size());
  // Far more than the stalled client's buffers hold: its write is stuck while the others go on.
  for (int i = 1; i <= 40; ++i) {
    Frame f = bigFrame(1 << 18, i);
    publish(f);
    ASSERT_EQ(readChunk(reader), part(*f)) << "frame " << i;
    EXPECT_EQ(get("/frame"), frameResponse(static_cast<uint64_t>(i + 1), *f));
  }
}

TEST_F(FrameRoutes, StreamClientThatLeavesIsForgotten) {
  publish(bytes("jpeg-1"));
  {
    RawClient c(server_.port());
    c.send(request("/stream", ""));
    c.readUntil("\r\n\r\n");
    readChunk(c);
  }
  // The hub's last reference to an offered frame is dropped once the client is removed.
  const auto end = Clock::now() + 10s;
  Frame probe;
  for (int i = 2; Clock::now() < end; ++i) {
    probe = bytes("jpeg-" + std::to_string(i));
    publish(probe);
    if (probe.use_count() == 2) break;  // ours and the hub's: no queue holds it
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(probe.use_count(), 2);
}

// Both routes give up on a client that takes nothing: /frame (sent from its sealed file) and
// /stream alike, while a long poll with nothing to send waits as long as it must.
TEST(FrameRouteDeadlines, WritesWithoutProgressAreCutButWaitsAreNot) {
  Hub hub;
  Router r;
  registerFrameRoutes(r, hub);
  ServerOptions o;
  o.writeDeadline = 500ms;
  TestServer server(std::move(r), 2, o);
  hub.pushFrameAt(MonoClock::now(), bigFrame(32 << 20, 1));

  RawClient poll(server.port());
  poll.send("GET /frame HTTP/1.1\r\nHost: t\r\nIf-None-Match: \"1\"\r\n\r\n");
  for (const char* path : {"/frame", "/stream"}) {
    RawClient stalled(server.port(), 4096);
    stalled.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    std::this_thread::sleep_for(2s);
    size_t got = 0;
    for (std::string s; !(s = stalled.readSome(2s)).empty();) got += s.size();
    EXPECT_LT(got, size_t{32} << 20) << path;
    EXPECT_TRUE(stalled.closedWithin(1s)) << path;
  }
  // The long poll has waited past several write deadlines; its answer still comes (the new
  // frame, or 304 when its 5 seconds ran out first).
  hub.pushFrameAt(MonoClock::now() + 1s, bytes("jpeg-2"));
  const std::string head = poll.readUntil("\r\n\r\n");
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n") ||
              head.starts_with("HTTP/1.1 304 Not Modified\r\n"))
      << head;
}

TEST(FrameReply, FollowsTheHubState) {
  FrameState none;
  EXPECT_EQ(frameReply(none, "\"1\"").status, 503);
  FrameState one{bytes("j"), 1, nullptr};
  EXPECT_EQ(frameReply(one, "\"1\"").status, 304);
  EXPECT_EQ(frameReply(one, "\"1\"").body, nullptr);
  Reply r = frameReply(one, "");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.get(), one.frame.get());  // the hub's buffer itself
}

}  // namespace

}  // namespace vistrel
