// Asynchronous routes: a route that waits (a long poll, an endless stream) as a coroutine on its
// connection's strand, so that waiting never holds an I/O thread. It may wait on the client's
// disconnection, write to the socket itself, or hand a Reply back to the server to write.
//
// Only the HTTP layer and the routes include this header (it brings in Boost.Asio). An
// HttpConnection is owned by the server's session and is valid for the duration of the route's
// call; its coroutine runs on the connection's strand only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "http.h"
#include "http_server.h"

class HttpConnection {
 public:
  explicit HttpConnection(boost::asio::ip::tcp::socket& socket) : socket_(socket) {}

  boost::asio::ip::tcp::socket& socket() { return socket_; }

  // Completes when the client has closed or reset the connection. After the client sent more
  // bytes (a pipelined request) its closing cannot be seen without reading them, so it then waits
  // until cancelled. Meant to be raced against other waits (awaitable operator ||).
  boost::asio::awaitable<void> peerGone();

 private:
  boost::asio::ip::tcp::socket& socket_;
};

// Returns the reply for the server to write, or nothing when the route has finished with the
// connection itself (it wrote its own response, or the client went away); the session then ends.
using AsyncHandler =
    std::function<boost::asio::awaitable<std::optional<Reply>>(HttpConnection&, const HttpRequest&)>;

struct AsyncRoute {
  AsyncHandler serve;
};

inline void handleAsync(Router& router, std::string path, AsyncHandler fn) {
  router.handleAsync(std::move(path), std::make_shared<const AsyncRoute>(AsyncRoute{std::move(fn)}));
}
