// A head, a body file and a tail with sendfile (Linux): the kernel hands the file's pages to the
// socket, and MSG_MORE and the socket's cork let the head and tail share packets with the file.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>

#include "vistrel/http/http_sendfile.h"

namespace vistrel {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);

// Waits until the socket has room again; the error that ended the wait, if any. The caller's
// write deadline runs meanwhile: a client that takes nothing is closed by it.
net::awaitable<error_code> writable(HttpConnection& conn) {
  auto [ec] = co_await conn.socket().async_wait(tcp::socket::wait_write, asTuple);
  if (conn.watchdog().expired()) co_return net::error::timed_out;
  co_return ec;
}

error_code lastError() { return error_code(errno, boost::system::system_category()); }

// Sends bytes from memory; `more` (MSG_MORE) lets them share their packets with what follows.
net::awaitable<error_code> sendBytes(HttpConnection& conn, std::string_view rest, bool more) {
  tcp::socket& sock = conn.socket();
  const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  while (!rest.empty()) {
    ssize_t n = ::send(sock.native_handle(), rest.data(), rest.size(), flags);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      conn.watchdog().arm(conn.writeDeadline());
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (error_code ec = co_await writable(conn)) co_return ec;
    } else {
      co_return lastError();
    }
  }
  co_return error_code{};
}

// The whole file, its pages handed to the socket: the body is never copied through user space.
net::awaitable<error_code> sendFile(HttpConnection& conn, const BodyFile& file) {
  const int fd = conn.socket().native_handle();
  off_t off = 0;
  const auto size = static_cast<off_t>(file.size());
  while (off < size) {
    ssize_t n = ::sendfile(fd, file.fd(), &off, static_cast<size_t>(size - off));
    if (n > 0) conn.watchdog().arm(conn.writeDeadline());
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (error_code ec = co_await writable(conn)) co_return ec;
      continue;
    }
    co_return n == 0 ? error_code(net::error::eof) : lastError();
  }
  co_return error_code{};
}

// Holds the socket's cork while a head, a file and a tail go out, so that the tail does not go
// out as a small packet of its own after the file's last one; removing it sends what is left at
// once. (Within a file, sendfile already marks every piece but the last as having more to come.)
class Cork {
 public:
  explicit Cork(tcp::socket& sock) : sock_(sock) { set(1); }
  ~Cork() { set(0); }
  Cork(const Cork&) = delete;
  Cork& operator=(const Cork&) = delete;

 private:
  // A socket that a deadline closed meanwhile has no cork left to take off, and its descriptor
  // number may already be another connection's.
  void set(int on) {
    if (sock_.is_open()) ::setsockopt(sock_.native_handle(), IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  }
  tcp::socket& sock_;
};

// The head goes out with MSG_MORE so that it shares its packets with the start of the file.
net::awaitable<error_code> sendHeadAndFileArmed(HttpConnection& conn, std::string head,
                                                const BodyFile& file, std::string tail) {
  tcp::socket& sock = conn.socket();
  error_code ec;
  // Setting it asks the kernel each time; a kept-alive connection keeps it from its first reply.
  if (!sock.native_non_blocking()) sock.native_non_blocking(true, ec);
  if (ec) co_return ec;
  std::optional<Cork> cork;
  if (!tail.empty()) cork.emplace(sock);
  if ((ec = co_await sendBytes(conn, head, true))) co_return ec;
  if ((ec = co_await sendFile(conn, file))) co_return ec;
  co_return co_await sendBytes(conn, tail, false);
}

}  // namespace

net::awaitable<error_code> sendHeadAndFile(HttpConnection& conn, std::string head,
                                           const BodyFile& file, std::string tail) {
  conn.watchdog().arm(conn.writeDeadline());
  error_code ec = co_await sendHeadAndFileArmed(conn, std::move(head), file, std::move(tail));
  conn.watchdog().disarm();
  co_return ec;
}

}  // namespace vistrel
