// The header and a body file with sendfile (Linux): the kernel hands the file's pages to the
// socket, and MSG_MORE lets the header share its packets with the start of the file.
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

#include "http_sendfile.h"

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

// Sends the header, then the whole file. The header goes out with MSG_MORE so that it shares
// its packets with the start of the file, and sendfile hands the file's pages to the socket, so
// the body is never copied through user space.
net::awaitable<error_code> sendHeadAndFileArmed(HttpConnection& conn, std::string head,
                                                const BodyFile& file) {
  tcp::socket& sock = conn.socket();
  error_code ec;
  // Setting it asks the kernel each time; a kept-alive connection keeps it from its first reply.
  if (!sock.native_non_blocking()) sock.native_non_blocking(true, ec);
  if (ec) co_return ec;
  std::string_view rest = head;
  while (!rest.empty()) {
    ssize_t n = ::send(sock.native_handle(), rest.data(), rest.size(), MSG_MORE | MSG_NOSIGNAL);
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      conn.watchdog().arm(conn.writeDeadline());
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if ((ec = co_await writable(conn))) co_return ec;
    } else {
      co_return lastError();
    }
  }
  off_t off = 0;
  const auto size = static_cast<off_t>(file.size());
  while (off < size) {
    ssize_t n = ::sendfile(sock.native_handle(), file.fd(), &off, static_cast<size_t>(size - off));
    if (n > 0) conn.watchdog().arm(conn.writeDeadline());
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if ((ec = co_await writable(conn))) co_return ec;
      continue;
    }
    co_return n == 0 ? error_code(net::error::eof) : lastError();
  }
  co_return error_code{};
}

// Each byte the client takes restarts the write deadline.
}  // namespace

net::awaitable<error_code> sendHeadAndFile(HttpConnection& conn, std::string head, const BodyFile& file) {
  conn.watchdog().arm(conn.writeDeadline());
  error_code ec = co_await sendHeadAndFileArmed(conn, std::move(head), file);
  conn.watchdog().disarm();
  co_return ec;
}

