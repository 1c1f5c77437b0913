// The HTTP/1.1 server: a router of exact paths and the listener that serves it. Each of a small
// pool of I/O threads runs an io_context of its own, and each connection stays on the one it was
// accepted to (round-robin), with one coroutine per connection (keep-alive, with
// deadlines for a request's head, an idle connection and a write that makes no progress). Plain
// routes are functions from request to reply; blocking ones run on a separate pool so that no
// I/O thread ever waits on them. Routes that wait on their own (long poll, stream) are
// asynchronous routes, declared in http_async.h.
//
// The Router is filled on one thread before serving and read-only afterwards. HttpServer::run
// blocks the calling thread; stop() may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vistrel/http/access_token.h"
#include "vistrel/http/http.h"
#include "vistrel/http/http_guard.h"

namespace vistrel {

using PlainHandler = std::function<Reply(const HttpRequest&)>;

struct AsyncRoute;  // http_async.h

// The methods of a route that only reads.
inline const std::vector<std::string> kReadMethods{"GET", "HEAD"};

struct Route {
  PlainHandler plain;
  bool blocking = false;
  std::shared_ptr<const AsyncRoute> async;  // set for an asynchronous route, then `plain` is empty
  // The methods it answers; any other gets 405 with an Allow header naming these. Empty: any.
  std::vector<std::string> methods;
};

class Router {
 public:
  // Exact path match. A blocking handler (it runs idb, writes to a child...) runs on a pool of
  // threads for blocking work, off the I/O threads; the connection resumes with its Reply.
  void handle(std::string path, PlainHandler fn, bool blocking = false,
              std::vector<std::string> methods = {});
  // The route for every path that no other route matches (it decides between 200 and 404).
  // Without one, unmatched paths get 404 "404 page not found".
  void fallback(PlainHandler fn, std::vector<std::string> methods = {});
  // An asynchronous route (see http_async.h) at an exact path.
  void handleAsync(std::string path, std::shared_ptr<const AsyncRoute> route,
                   std::vector<std::string> methods = {});

  // The route for a request path: its own, else the fallback's.
  const Route& find(std::string_view path) const;

 private:
  std::map<std::string, Route, std::less<>> routes_;
  Route fallback_{notFound, false, nullptr, {}};

  static Reply notFound(const HttpRequest&);
};

// How long a connection may take at each step before the server closes it. Waiting for a frame
// (a long poll, a quiet /stream) or for a blocking route is none of these and has no limit.
struct ServerOptions {
  // From a connection's start, or a request's first byte, to the end of its head and body.
  std::chrono::milliseconds headDeadline = std::chrono::seconds(10);
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idleDeadline = std::chrono::seconds(75);
  // A write in which the client takes no byte at all.
  std::chrono::milliseconds writeDeadline = std::chrono::seconds(30);
  // The most that the heads of all requests still being read may hold at once (each head is at
  // most 16 KiB, else 431). A connection whose head would pass it gets 503 with Retry-After.
  std::size_t headBudget = 4 << 20;
  // When set, a request whose Host the policy refuses gets 403 (DNS rebinding).
  std::shared_ptr<const HostPolicy> hosts;
  // When set, a request of any route that does not show the token gets 401; a reply to one that
  // showed it in its URL sets the cookie that carries it from then on.
  std::shared_ptr<const AccessToken> access;
};

class HttpServer {
 public:
  // Binds and listens on a listen address (listen_address.h: ":8100" = all interfaces,
  // "127.0.0.1:0", "[::1]:8100", "localhost:8100"). Fails as "listen tcp :8100: bind: Address
  // already in use".
  static base::Result<std::unique_ptr<HttpServer>> open(const std::string& listenAddr,
                                                        Router router, ServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // The bound port (useful after listening on port 0).
  uint16_t port() const;
  // Serves on `ioThreads` threads (the caller's among them; at least 1) until serving
  // fails or stop() is called; returns the failure, or success after stop().
  base::Result<void> run(int ioThreads);
  // Ends run(); open connections are dropped when the server is destroyed.
  void stop();

 private:
  struct Impl;
  explicit HttpServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Serves HTTP/1.1 on the listen address until serving fails; returns only with the failure
// (e.g. "listen tcp :8100: bind: Address already in use").
base::Result<void> serveHttp(const std::string& listenAddr, Router router, int ioThreads,
                             ServerOptions options = {});

}  // namespace vistrel
