// Asynchronous routes: a route that waits (a long poll, an endless stream) as a coroutine on its
// connection's I/O thread, so that waiting never holds that thread. It may wait on the client's
// disconnection, write to the socket itself, or hand a Reply back to the server to write.
//
// Only the HTTP layer and the routes include this header (it brings in Boost.Asio). An
// HttpConnection is owned by the server's session and is valid for the duration of the route's
// call; its coroutine runs on the connection's I/O thread only (the thread of the io_context the
// connection was given), so its steps never run at once.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_suffix.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "vistrel/http/http.h"
#include "vistrel/http/http_server.h"

namespace vistrel {

// Closes its connection's socket when a deadline passes, which ends whatever operation is
// pending on it. Armed and disarmed on the connection's I/O thread only.
class Watchdog : public std::enable_shared_from_this<Watchdog> {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Watchdog(boost::asio::ip::tcp::socket& socket)
      : socket_(&socket), timer_(socket.get_executor(), Clock::time_point::max()) {}

  // Starts the timer's coroutine; the watchdog lives until stop() has been seen.
  void start();
  // The connection must be done `d` from now.
  void arm(Clock::duration d);
  void disarm() { deadline_ = Clock::time_point::max(); }
  // Whether a deadline closed the connection.
  bool expired() const { return expired_; }
  // Lets go of the socket, which is about to be destroyed.
  void stop();

 private:
  boost::asio::awaitable<void> watch();

  boost::asio::ip::tcp::socket* socket_;
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool expired_ = false;
  bool stopped_ = false;
};

class HttpConnection {
 public:
  HttpConnection(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds writeDeadline)
      : socket_(socket),
        writeDeadline_(writeDeadline),
        watchdog_(std::make_shared<Watchdog>(socket)) {
    watchdog_->start();
  }
  ~HttpConnection() { watchdog_->stop(); }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  Watchdog& watchdog() { return *watchdog_; }
  std::chrono::milliseconds writeDeadline() const { return writeDeadline_; }

  // Writes all of the buffers. Fails (timed_out) when the client takes no byte for the write
  // deadline; a slow client that keeps taking bytes may take as long as it needs.
  template <class Buffers>
  boost::asio::awaitable<boost::system::error_code> write(const Buffers& buffers) {
    boost::beast::buffers_suffix<Buffers> rest(buffers);
    while (boost::asio::buffer_size(rest) > 0) {
      watchdog_->arm(writeDeadline_);
      auto [ec, n] = co_await socket_.async_write_some(
          rest, boost::asio::as_tuple(boost::asio::use_awaitable));
      watchdog_->disarm();
      if (watchdog_->expired()) co_return boost::asio::error::timed_out;
      if (ec) co_return ec;
      rest.consume(n);
    }
    co_return boost::system::error_code{};
  }

  // Completes when the client has closed or reset the connection. After the client sent more
  // bytes (a pipelined request) its closing cannot be seen without reading them, so it then waits
  // until cancelled. Meant to be raced against other waits (awaitable operator ||).
  boost::asio::awaitable<void> peerGone();

 private:
  boost::asio::ip::tcp::socket& socket_;
  std::chrono::milliseconds writeDeadline_;
  std::shared_ptr<Watchdog> watchdog_;
};

// Returns the reply for the server to write, or nothing when the route has finished with the
// connection itself (it wrote its own response, or the client went away); the session then ends.
using AsyncHandler = std::function<boost::asio::awaitable<std::optional<Reply>>(
    HttpConnection&, const HttpRequest&)>;

struct AsyncRoute {
  AsyncHandler serve;
};

inline void handleAsync(Router& router, std::string path, AsyncHandler fn,
                        std::vector<std::string> methods = {}) {
  router.handleAsync(std::move(path), std::make_shared<const AsyncRoute>(AsyncRoute{std::move(fn)}),
                     std::move(methods));
}

}  // namespace vistrel
