#include "http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#if defined(__linux__)
#include <sys/sendfile.h>
#endif

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "http_async.h"
#include "log.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);
// Browsers with many cookies exceed the HTTP library's 8 KB default; 1 MB is what common servers allow.
constexpr std::uint32_t kHeaderLimit = 1 << 20;
// A body is read whole before routing, so it needs a bound; the routes' bodies are small JSON.
constexpr std::uint64_t kBodyLimit = 8 << 20;
// Blocking routes run idb (up to its 10-second deadline) or write to a child: enough threads that
// a few slow commands do not queue the others.
constexpr int kBlockingThreads = 32;

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// ---- Router ---------------------------------------------------------------------------------

void Router::handle(std::string path, PlainHandler fn, bool blocking) {
  routes_[std::move(path)] = Route{std::move(fn), blocking, nullptr};
}

void Router::fallback(PlainHandler fn) { fallback_ = Route{std::move(fn), false, nullptr}; }

void Router::handleAsync(std::string path, std::shared_ptr<const AsyncRoute> route) {
  routes_[std::move(path)] = Route{nullptr, false, std::move(route)};
}

const Route& Router::find(std::string_view path) const {
  auto it = routes_.find(path);
  return it == routes_.end() ? fallback_ : it->second;
}

Reply Router::notFound(const HttpRequest&) { return textError(404, "404 page not found"); }

// ---- Listen address -------------------------------------------------------------------------

namespace {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port", "[v6]:port" or ":port" as Go's net.SplitHostPort does.
Result<HostPort> splitHostPort(const std::string& addr) {
  const auto problem = [&](std::string_view what) {
    return fail(fmt::format("address {}: {}", addr, what));
  };
  if (!addr.empty() && addr.front() == '[') {
    const std::size_t close = addr.find(']');
    if (close == std::string::npos) return problem("missing ']' in address");
    if (close + 1 >= addr.size() || addr[close + 1] != ':') return problem("missing port in address");
    return HostPort{addr.substr(1, close - 1), addr.substr(close + 2)};
  }
  const std::size_t colon = addr.rfind(':');
  if (colon == std::string::npos) return problem("missing port in address");
  if (addr.find(':') != colon) return problem("too many colons in address");
  return HostPort{addr.substr(0, colon), addr.substr(colon + 1)};
}

Result<uint16_t> parsePort(const std::string& addr, const std::string& text) {
  if (text.empty()) return 0;  // "127.0.0.1:" asks for any free port, as Go allows
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535)
    return fail(fmt::format("address {}: invalid port", addr));
  return static_cast<uint16_t>(value);
}

// A literal address, or the first address of a host name (IPv4 preferred, as Go does).
Result<net::ip::address> hostAddress(const std::string& host) {
  error_code ec;
  auto literal = net::ip::make_address(host, ec);
  if (!ec) return literal;
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(host, "", tcp::resolver::passive, ec);
  if (ec) return fail(fmt::format("lookup {}: {}", host, ec.message()));
  std::optional<net::ip::address> first;
  for (const auto& entry : results) {
    const auto a = entry.endpoint().address();
    if (a.is_v4()) return a;
    if (!first) first = a;
  }
  if (!first) return fail(fmt::format("lookup {}: no such host", host));
  return *first;
}

Result<void> bindAndListen(tcp::acceptor& acc, const tcp::endpoint& ep, bool dualStack) {
  error_code ec;
  if (acc.open(ep.protocol(), ec); ec) return fail("socket: " + ec.message());
  if (dualStack) acc.set_option(net::ip::v6_only(false), ec);
  // As every server does, so that a restart does not wait out the old connections' TIME_WAIT.
  acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acc.bind(ep, ec); ec) return fail("bind: " + ec.message());
  if (acc.listen(net::socket_base::max_listen_connections, ec); ec) return fail("listen: " + ec.message());
  return {};
}

// An empty host means every interface: IPv6 and IPv4 on one dual-stack socket, or IPv4 alone on
// a machine without IPv6.
Result<void> listenOn(tcp::acceptor& acc, const std::string& addr) {
  auto hp = splitHostPort(addr);
  if (!hp) return std::unexpected(hp.error());
  auto port = parsePort(addr, hp->port);
  if (!port) return std::unexpected(port.error());
  if (hp->host.empty()) {
    error_code ec;
    acc.open(tcp::v6(), ec);
    if (!ec) {
      acc.close(ec);
      return bindAndListen(acc, tcp::endpoint(tcp::v6(), *port), true);
    }
    return bindAndListen(acc, tcp::endpoint(tcp::v4(), *port), false);
  }
  auto host = hostAddress(hp->host);
  if (!host) return std::unexpected(host.error());
  return bindAndListen(acc, tcp::endpoint(*host, *port), false);
}

}  // namespace

// ---- Connections ----------------------------------------------------------------------------

namespace {

// The ways a connection ends that are a client's business, not a fault of the server.
bool expectedNetError(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::connection_aborted || ec == net::error::broken_pipe ||
         ec == net::error::operation_aborted || ec == net::error::not_connected ||
         ec == net::error::timed_out || ec == net::error::network_reset ||
         ec == net::error::shut_down || ec == net::error::host_unreachable ||
         ec == net::error::network_unreachable;
}

// Kept off by the OS unless asked: without a write or idle time limit, TCP keep-alive probes are
// what finds a peer that vanished (a phone that left the network) and frees its connection.
void tuneSocket(tcp::socket& s) {
  error_code ec;
  s.set_option(tcp::no_delay(true), ec);
  s.set_option(net::socket_base::keep_alive(true), ec);
  const int secs = 15;
#if defined(TCP_KEEPIDLE)
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
#elif defined(TCP_KEEPALIVE)
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPALIVE, &secs, sizeof secs);
#endif
#if defined(TCP_KEEPINTVL)
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
#endif
}

// The target's path: before "?", and without the scheme and host of an absolute-form target.
void splitTarget(HttpRequest& req) {
  std::string_view t = req.target;
  const std::size_t q = t.find('?');
  if (q != std::string_view::npos) {
    req.query = std::string(t.substr(q + 1));
    t = t.substr(0, q);
  }
  if (t.starts_with("http://") || t.starts_with("https://")) {
    const std::size_t slash = t.find('/', t.find("//") + 2);
    t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
  }
  req.path = std::string(t);
}

HttpRequest toRequest(http::request<http::string_body>&& msg) {
  HttpRequest req;
  req.method = std::string(msg.method_string());
  req.target = std::string(msg.target());
  splitTarget(req);
  for (const auto& field : msg)
    req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  req.body = std::move(msg.body());
  req.version = static_cast<int>(msg.version());
  return req;
}

bool isParseError(const error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_target).category();
}

bool bodyless(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

template <class Body>
void setHead(http::response<Body>& res, const Reply& reply, const HttpRequest& req, bool keepAlive) {
  res.version(static_cast<unsigned>(req.version));
  res.result(static_cast<unsigned>(reply.status));
  for (const auto& [name, value] : reply.headers)
    if (!iequals(name, "Content-Length")) res.insert(name, value);
  res.keep_alive(keepAlive);
}

#if defined(__linux__)

// Waits until the socket has room again; false when that wait failed.
net::awaitable<error_code> writable(tcp::socket& sock) {
  auto [ec] = co_await sock.async_wait(tcp::socket::wait_write, asTuple);
  co_return ec;
}

error_code lastError() { return error_code(errno, boost::system::system_category()); }

// Sends the header, then the whole file. The header goes out with MSG_MORE so that it shares
// its packets with the start of the file, and sendfile hands the file's pages to the socket, so
// the body is never copied through user space.
net::awaitable<error_code> sendHeadAndFile(tcp::socket& sock, std::string head, const BodyFile& file) {
  error_code ec;
  sock.native_non_blocking(true, ec);
  if (ec) co_return ec;
  std::string_view rest = head;
  while (!rest.empty()) {
    ssize_t n = ::send(sock.native_handle(), rest.data(), rest.size(), MSG_MORE | MSG_NOSIGNAL);
    if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if ((ec = co_await writable(sock))) co_return ec;
    } else co_return lastError();
  }
  off_t off = 0;
  const auto size = static_cast<off_t>(file.size());
  while (off < size) {
    ssize_t n = ::sendfile(sock.native_handle(), file.fd(), &off, static_cast<size_t>(size - off));
    if (n > 0 || (n < 0 && errno == EINTR)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if ((ec = co_await writable(sock))) co_return ec;
      continue;
    }
    co_return n == 0 ? error_code(net::error::eof) : lastError();
  }
  co_return error_code{};
}

#endif

// Header and body go out as one gather write; the body is the route's shared buffer, not a copy.
// A body that also comes as a file goes out with sendfile after the header instead.
net::awaitable<error_code> writeReply(tcp::socket& sock, const Reply& reply, const HttpRequest& req,
                                      bool keepAlive) {
  const bool hasBody = !bodyless(reply.status);
#if defined(__linux__)
  if (reply.file && hasBody && req.method != "HEAD") {
    http::response<http::empty_body> head;
    setHead(head, reply, req, keepAlive);
    head.content_length(reply.file->size());
    std::ostringstream os;
    os << head.base();
    co_return co_await sendHeadAndFile(sock, os.str(), *reply.file);
  }
#endif
  http::response<http::span_body<const char>> res;
  setHead(res, reply, req, keepAlive);
  if (hasBody) {
    const std::size_t n = reply.body ? reply.body->size() : 0;
    if (reply.body) res.body() = beast::span<const char>(reply.body->data(), n);
    res.content_length(n);
  }
  if (req.method == "HEAD") {
    http::response_serializer<http::span_body<const char>> sr(res);
    auto [ec, n] = co_await http::async_write_header(sock, sr, asTuple);
    co_return ec;
  }
  auto [ec, n] = co_await http::async_write(sock, res, asTuple);
  co_return ec;
}

// A request the parser refused gets its status and the connection is closed.
net::awaitable<void> refuse(tcp::socket& sock, const error_code& ec) {
  Reply reply = ec == http::error::body_limit     ? textError(413, "request body too large")
                : ec == http::error::header_limit ? textError(431, "431 Request Header Fields Too Large")
                                                  : textError(400, "400 Bad Request");
  HttpRequest req;
  co_await writeReply(sock, reply, req, false);
  error_code ignored;
  sock.shutdown(tcp::socket::shutdown_send, ignored);
}

// Reads one request, sending "100 Continue" first when the client waits for it.
net::awaitable<error_code> readRequest(tcp::socket& sock, beast::flat_buffer& buf,
                                       http::request_parser<http::string_body>& parser) {
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  auto [ec, n] = co_await http::async_read_header(sock, buf, parser, asTuple);
  if (ec) co_return ec;
  if (iequals(parser.get()[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, parser.get().version()};
    auto [wec, wn] = co_await http::async_write(sock, cont, asTuple);
    if (wec) co_return wec;
  }
  auto [rec, rn] = co_await http::async_read(sock, buf, parser, asTuple);
  co_return rec;
}

}  // namespace

struct HttpServer::Impl {
  Router router;
  std::string addr;
  net::thread_pool blocking{kBlockingThreads};
  net::io_context ioc;
  tcp::acceptor acceptor{ioc};

  // A blocking route's call may still be running on the pool; it must finish before the
  // io_context it resumes on goes away.
  ~Impl() {
    ioc.stop();
    blocking.join();
  }

  net::awaitable<Result<void>> acceptLoop();
  net::awaitable<Result<void>> session(tcp::socket sock);
  net::awaitable<std::optional<Reply>> dispatch(HttpConnection& conn, const HttpRequest& req);
};

net::awaitable<std::optional<Reply>> HttpServer::Impl::dispatch(HttpConnection& conn,
                                                                const HttpRequest& req) {
  const Route& route = router.find(req.path);
  if (route.async) co_return co_await route.async->serve(conn, req);
  if (!route.blocking) co_return route.plain(req);
  co_return co_await net::co_spawn(
      blocking, [&route, &req]() -> net::awaitable<Reply> { co_return route.plain(req); },
      net::use_awaitable);
}

// One connection: read, route, write, until the client or the reply ends keep-alive.
net::awaitable<Result<void>> HttpServer::Impl::session(tcp::socket sock) {
  beast::flat_buffer buf;
  HttpConnection conn(sock);
  for (;;) {
    http::request_parser<http::string_body> parser;
    if (error_code ec = co_await readRequest(sock, buf, parser)) {
      error_code ignored;
      if (ec == http::error::end_of_stream) sock.shutdown(tcp::socket::shutdown_send, ignored);
      else if (isParseError(ec) && !expectedNetError(ec)) co_await refuse(sock, ec);
      else if (!expectedNetError(ec)) co_return fail("read: " + ec.message());
      co_return Result<void>{};
    }
    const bool keepAlive = parser.get().keep_alive();
    HttpRequest req = toRequest(parser.release());
    std::optional<Reply> reply = co_await dispatch(conn, req);
    if (!reply) co_return Result<void>{};
    if (error_code ec = co_await writeReply(sock, *reply, req, keepAlive)) {
      if (expectedNetError(ec)) co_return Result<void>{};
      co_return fail("write: " + ec.message());
    }
    if (!keepAlive) {
      error_code ignored;
      sock.shutdown(tcp::socket::shutdown_send, ignored);
      co_return Result<void>{};
    }
  }
}

namespace {

// Accept failures that pass (out of descriptors or memory, a connection reset before it was
// taken); anything else ends serving.
bool transientAccept(const error_code& ec) {
  return ec == net::error::connection_aborted || ec == net::error::connection_reset ||
         ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
         ec == net::error::no_memory || ec == net::error::interrupted ||
         ec == net::error::try_again || ec == net::error::timed_out ||
         ec.value() == ENFILE || ec.value() == EPROTO;
}

std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

net::awaitable<Result<void>> HttpServer::Impl::acceptLoop() {
  auto backoff = std::chrono::milliseconds(0);
  for (;;) {
    // Each connection's coroutine and its waits run on a strand of their own.
    tcp::socket sock(net::make_strand(ioc));
    auto [ec] = co_await acceptor.async_accept(sock, asTuple);
    if (ec) {
      if (!transientAccept(ec)) co_return fail(fmt::format("accept tcp {}: {}", addr, ec.message()));
      backoff = std::clamp(backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
      logf("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count());
      net::steady_timer pause(ioc, backoff);
      co_await pause.async_wait(asTuple);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    tuneSocket(sock);
    error_code pec;
    const auto peer = sock.remote_endpoint(pec);
    std::string who = pec ? std::string("?") : fmt::format("{}:{}", peer.address().to_string(), peer.port());
    auto ex = sock.get_executor();
    net::co_spawn(ex, session(std::move(sock)), [who](std::exception_ptr e, Result<void> r) {
      if (e) logf("http: {}: {}", who, describe(e));
      else if (!r) logf("http: {}: {}", who, r.error().message);
    });
  }
}

// ---- HttpConnection -------------------------------------------------------------------------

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
  net::steady_timer forever(co_await net::this_coro::executor, net::steady_timer::time_point::max());
  co_await forever.async_wait(asTuple);
}

// ---- HttpServer -----------------------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() = default;

Result<std::unique_ptr<HttpServer>> HttpServer::open(const std::string& listenAddr, Router router) {
  auto impl = std::make_unique<Impl>();
  impl->router = std::move(router);
  impl->addr = listenAddr;
  if (auto r = listenOn(impl->acceptor, listenAddr); !r)
    return fail(fmt::format("listen tcp {}: {}", listenAddr, r.error().message));
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

uint16_t HttpServer::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

Result<void> HttpServer::run(int ioThreads) {
  Impl& s = *impl_;
  std::optional<Result<void>> outcome;
  net::co_spawn(s.ioc, s.acceptLoop(), [&](std::exception_ptr e, Result<void> r) {
    outcome = e ? Result<void>(fail(describe(e))) : r;
    s.ioc.stop();
  });
  {
    std::vector<std::jthread> threads;
    for (int i = 1; i < ioThreads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
    s.ioc.run();
  }
  return outcome ? *outcome : Result<void>{};
}

void HttpServer::stop() { impl_->ioc.stop(); }

Result<void> serveHttp(const std::string& listenAddr, Router router, int ioThreads) {
  auto server = HttpServer::open(listenAddr, std::move(router));
  if (!server) return std::unexpected(server.error());
  return (*server)->run(ioThreads);
}
