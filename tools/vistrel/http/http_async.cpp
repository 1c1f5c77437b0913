#include "vistrel/http/http_async.h"

#include <sys/socket.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <cerrno>

namespace vistrel {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);

}  // namespace

void Watchdog::start() {
  net::co_spawn(
      timer_.get_executor(), [self = shared_from_this()] { return self->watch(); }, net::detached);
}

void Watchdog::arm(Clock::duration d) {
  deadline_ = Clock::now() + d;
  // An earlier deadline than the one waited for restarts the wait; a later one is seen when the
  // current wait ends.
  if (deadline_ < timer_.expiry()) timer_.expires_at(deadline_);
}

void Watchdog::stop() {
  stopped_ = true;
  socket_ = nullptr;
  timer_.cancel();
}

net::awaitable<void> Watchdog::watch() {
  while (!stopped_) {
    timer_.expires_at(deadline_);
    co_await timer_.async_wait(asTuple);
    if (stopped_) co_return;
    if (Clock::now() >= deadline_) {
      expired_ = true;
      error_code ignored;
      socket_->close(ignored);
      co_return;
    }
  }
}

net::awaitable<void> HttpConnection::peerGone() {
  for (;;) {
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, asTuple);
    if (ec) co_return;  // cancelled by the race's winner, or the socket failed
    char byte;
    const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) co_return;  // orderly close
    if (n > 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return;  // reset
  }
  net::steady_timer forever(co_await net::this_coro::executor,
                            net::steady_timer::time_point::max());
  co_await forever.async_wait(asTuple);
}

}  // namespace vistrel
