#include "vistrel/http/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "vistrel/http/head_budget.h"
#include "vistrel/http/http_async.h"
#include "vistrel/http/http_sendfile.h"
#include "vistrel/http/listen_address.h"
#include "vistrel/run/log.h"

namespace vistrel {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);
// A request's head (its request line and header fields) as common servers take them: nginx's
// large header buffers and Apache's field limit are each 8 KiB, and this leaves room for browsers
// with many cookies. Beyond it: 431.
constexpr std::uint32_t kHeaderLimit = 16 << 10;
// How much of an unfinished head one read takes at most.
constexpr std::size_t kHeadRead = 4096;
// A body is read whole before routing, so it needs a bound. The only route that takes one is
// /input, whose largest real message (a typed text) is far below this.
constexpr std::uint64_t kBodyLimit = 64 << 10;
// Blocking routes run idb (up to its 10-second deadline) or write to a child: enough threads that
// a few slow commands do not queue the others.
constexpr int kBlockingThreads = 32;

}  // namespace

// ---- Router ---------------------------------------------------------------------------------

void Router::handle(std::string path, PlainHandler fn, bool blocking,
                    std::vector<std::string> methods) {
  routes_[std::move(path)] = Route{std::move(fn), blocking, nullptr, std::move(methods)};
}

void Router::fallback(PlainHandler fn, std::vector<std::string> methods) {
  fallback_ = Route{std::move(fn), false, nullptr, std::move(methods)};
}

void Router::handleAsync(std::string path, std::shared_ptr<const AsyncRoute> route,
                         std::vector<std::string> methods) {
  routes_[std::move(path)] = Route{nullptr, false, std::move(route), std::move(methods)};
}

const Route& Router::find(std::string_view path) const {
  auto it = routes_.find(path);
  return it == routes_.end() ? fallback_ : it->second;
}

Reply Router::notFound(const HttpRequest&) { return textError(404, "404 page not found"); }

// ---- Listen address -------------------------------------------------------------------------

namespace {

// A literal address, or the first address of a host name, IPv4 preferred: "localhost" then
// listens where clients that try IPv4 first (most of them) reach it at once.
base::Result<net::ip::address> hostAddress(const std::string& host) {
  error_code ec;
  auto literal = net::ip::make_address(host, ec);
  if (!ec) return literal;
  net::io_context ioc;
  tcp::resolver resolver(ioc);
  auto results = resolver.resolve(host, "", tcp::resolver::passive, ec);
  if (ec) return base::fail(fmt::format("lookup {}: {}", host, ec.message()));
  std::optional<net::ip::address> first;
  for (const auto& entry : results) {
    const auto a = entry.endpoint().address();
    if (a.is_v4()) return a;
    if (!first) first = a;
  }
  if (!first) return base::fail(fmt::format("lookup {}: no such host", host));
  return *first;
}

base::Result<void> bindAndListen(tcp::acceptor& acc, const tcp::endpoint& ep, bool dualStack) {
  error_code ec;
  if (acc.open(ep.protocol(), ec); ec) return base::fail("socket: " + ec.message());
  if (dualStack) acc.set_option(net::ip::v6_only(false), ec);
  // As every server does, so that a restart does not wait out the old connections' TIME_WAIT.
  acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (acc.bind(ep, ec); ec) return base::fail("bind: " + ec.message());
  if (acc.listen(net::socket_base::max_listen_connections, ec); ec)
    return base::fail("listen: " + ec.message());
  return {};
}

// An empty host means every interface: IPv6 and IPv4 on one dual-stack socket, or IPv4 alone on
// a machine without IPv6.
base::Result<void> listenOn(tcp::acceptor& acc, const std::string& addr) {
  auto hp = parseListenAddress(addr);
  if (!hp) return std::unexpected(hp.error());
  const uint16_t port = hp->port;
  if (hp->host.empty()) {
    error_code ec;
    acc.open(tcp::v6(), ec);
    if (!ec) {
      acc.close(ec);
      return bindAndListen(acc, tcp::endpoint(tcp::v6(), port), true);
    }
    return bindAndListen(acc, tcp::endpoint(tcp::v4(), port), false);
  }
  auto host = hostAddress(hp->host);
  if (!host) return std::unexpected(host.error());
  return bindAndListen(acc, tcp::endpoint(*host, port), false);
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
         ec == net::error::network_unreachable || ec == net::error::bad_descriptor;
}

// Kept off by the OS unless asked: a connection that waits for frames (a quiet /stream) has no
// deadline, so TCP keep-alive probes are what finds a peer that vanished there (a phone that left
// the network) and frees its connection.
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

bool bodyless(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

template <class Body>
void setHead(http::response<Body>& res, const Reply& reply, const HttpRequest& req,
             bool keepAlive) {
  res.version(static_cast<unsigned>(req.version));
  res.result(static_cast<unsigned>(reply.status));
  for (const auto& [name, value] : reply.headers)
    if (!equalsIgnoreCase(name, "Content-Length")) res.insert(name, value);
  res.keep_alive(keepAlive);
}

// The status line and header fields as the serializer writes them, without a stream.
std::string serializedHead(http::response<http::empty_body>& res) {
  std::string out;
  http::serializer<false, http::empty_body> sr(res);
  sr.split(true);
  error_code ec;
  while (!ec && !sr.is_header_done())
    sr.next(ec, [&](error_code&, const auto& buffers) {
      for (const auto b : beast::buffers_range_ref(buffers))
        out.append(static_cast<const char*>(b.data()), b.size());
      sr.consume(beast::buffer_bytes(buffers));
    });
  return out;
}

// Header and body go out as one gather write; the body is the route's shared buffer, not a copy.
// A body that also comes as a file goes out with sendfile after the header instead.
net::awaitable<error_code> writeReply(HttpConnection& conn, const Reply& reply,
                                      const HttpRequest& req, bool keepAlive) {
  const bool hasBody = !bodyless(reply.status);
  const bool head = req.method == "HEAD";
  if (reply.file && hasBody && !head) {
    http::response<http::empty_body> res;
    setHead(res, reply, req, keepAlive);
    res.content_length(reply.file->size());
    co_return co_await sendHeadAndFile(conn, serializedHead(res), *reply.file);
  }
  http::response<http::span_body<const char>> res;
  setHead(res, reply, req, keepAlive);
  if (hasBody && reply.endless) {
    if (req.version >= 11) res.chunked(true);
  } else if (hasBody) {
    const std::size_t n = reply.body ? reply.body->size() : 0;
    if (reply.body) res.body() = beast::span<const char>(reply.body->data(), n);
    res.content_length(n);
  }
  // Piece by piece, so that each piece the client takes restarts the write deadline.
  http::response_serializer<http::span_body<const char>> sr(res);
  if (head) sr.split(true);
  while (head ? !sr.is_header_done() : !sr.is_done()) {
    conn.watchdog().arm(conn.writeDeadline());
    auto [ec, n] = co_await http::async_write_some(conn.socket(), sr, asTuple);
    conn.watchdog().disarm();
    if (conn.watchdog().expired()) co_return net::error::timed_out;
    if (ec) co_return ec;
  }
  co_return error_code{};
}

// A request the parser refused gets its status and the connection is closed.
net::awaitable<void> refuse(HttpConnection& conn, const error_code& ec) {
  Reply reply = ec == http::error::body_limit ? textError(413, "request body too large")
                : ec == http::error::header_limit
                    ? textError(431, "431 Request Header Fields Too Large")
                    : textError(400, "400 Bad Request");
  HttpRequest req;
  co_await writeReply(conn, reply, req, false);
  error_code ignored;
  conn.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// What readHead answers when the server's heads in progress hold all the budget allows.
constexpr auto kHeadsFull = net::error::no_buffer_space;

// The connection is refused while the server is full of unfinished heads: it may ask again.
net::awaitable<void> refuseBusy(HttpConnection& conn) {
  Reply reply = textError(503, "503 Service Unavailable: too many requests in progress");
  reply.headers.emplace_back("Retry-After", "1");
  HttpRequest req;
  co_await writeReply(conn, reply, req, false);
  error_code ignored;
  conn.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

// Reads until the parser has the whole head, a read of at most kHeadRead bytes at a time, each
// covered by `held` first (kHeadsFull when the budget has no more). Bytes already in the buffer
// (a kept-alive connection's next request, read by nextRequestBegins) are parsed first.
net::awaitable<error_code> readHead(tcp::socket& sock, beast::flat_buffer& buf,
                                    http::request_parser<http::string_body>& parser,
                                    HeldHead& held) {
  for (;;) {
    if (buf.size() > 0) {
      error_code ec;
      buf.consume(parser.put(buf.data(), ec));
      if (ec && ec != http::error::need_more) co_return ec;
    }
    if (parser.is_header_done()) co_return error_code{};
    if (!held.cover(buf.size() + kHeadRead)) co_return kHeadsFull;
    auto [ec, n] = co_await sock.async_read_some(buf.prepare(kHeadRead), asTuple);
    buf.commit(n);
    if (ec == net::error::eof) {
      // As the library's own reads tell them apart: nothing at all, or a head cut short.
      if (!parser.got_some() && buf.size() == 0) co_return http::error::end_of_stream;
      co_return http::error::partial_message;
    }
    if (ec) co_return ec;
  }
}

// Reads one request, sending "100 Continue" first when the client waits for it. The head's
// buffer is held from the server's budget until the head is whole.
net::awaitable<error_code> readRequest(tcp::socket& sock, beast::flat_buffer& buf,
                                       http::request_parser<http::string_body>& parser,
                                       HeadBudget& budget) {
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kBodyLimit);
  HeldHead held(budget);
  error_code ec = co_await readHead(sock, buf, parser, held);
  held.release();
  if (ec) co_return ec;
  if (equalsIgnoreCase(parser.get()[http::field::expect], "100-continue")) {
    http::response<http::empty_body> cont{http::status::continue_, parser.get().version()};
    auto [wec, wn] = co_await http::async_write(sock, cont, asTuple);
    if (wec) co_return wec;
  }
  // A request without a body is whole with its head; reading on would only pass through one more
  // round of the scheduler.
  if (parser.is_done()) co_return error_code{};
  auto [rec, rn] = co_await http::async_read(sock, buf, parser, asTuple);
  co_return rec;
}

// Reads the first bytes of the next request on a kept-alive connection into `buf`; false when
// the client closed, failed or the idle deadline passed first. A read, not a wait for
// readability: a read takes bytes that are already there at once, where each wait would re-arm
// the socket in epoll with a system call of its own.
net::awaitable<bool> nextRequestBegins(tcp::socket& sock, beast::flat_buffer& buf) {
  constexpr std::size_t kFirstRead = 4096;
  auto [ec, n] = co_await sock.async_read_some(buf.prepare(kFirstRead), asTuple);
  buf.commit(n);
  co_return !ec && n > 0;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& m : items) out += (out.empty() ? "" : ", ") + m;
  return out;
}

// The reply for a request that its route must not see: a refused Host, a missing access token
// or a refused method. Checked before every route, the fallback's included.
std::optional<Reply> screened(const Route& route, const HttpRequest& req,
                              const ServerOptions& options, TokenCarrier carrier) {
  if (options.hosts && !options.hosts->allows(req.header("Host")))
    return textError(403, "unknown host refused");
  if (options.access && carrier == TokenCarrier::None) return AccessToken::refused();
  const auto& m = route.methods;
  if (m.empty() || std::find(m.begin(), m.end(), req.method) != m.end()) return std::nullopt;
  Reply r = textError(405, "method not allowed");
  r.headers.emplace_back("Allow", joined(m));
  return r;
}

}  // namespace

struct HttpServer::Impl {
  Router router;
  std::string addr;
  ServerOptions options;
  std::unique_ptr<HeadBudget> heads;  // made with the options
  net::thread_pool blocking{kBlockingThreads};
  // One io_context per I/O thread, each connection on one of them for its whole life, as one
  // worker process of a common server holds its connections: a connection's completions run on
  // the thread that waits for its socket, instead of one thread waiting for every socket and
  // waking another for each completion. `ioc` (the acceptor's) runs on the thread that calls
  // run(); `workers` are the others', made by run().
  net::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::mutex contextsMu;  // guards `workers` and `stopped` against stop() from any thread
  std::vector<std::unique_ptr<net::io_context>> workers;
  bool stopped = false;
  std::size_t nextContext = 0;  // acceptLoop's round-robin, on `ioc` only

  // A blocking route's call may still be running on the pool; it must finish before the
  // io_context it resumes on goes away.
  ~Impl() {
    stopAll();
    blocking.join();
  }

  void stopAll() {
    std::lock_guard lock(contextsMu);
    stopped = true;
    ioc.stop();
    for (auto& w : workers) w->stop();
  }

  // The context of the next accepted connection.
  net::io_context& nextConnectionContext() {
    const std::size_t i = nextContext++ % (workers.size() + 1);
    return i == 0 ? ioc : *workers[i - 1];
  }

  net::awaitable<base::Result<void>> acceptLoop();
  net::awaitable<base::Result<void>> session(tcp::socket sock);
  net::awaitable<std::optional<Reply>> dispatch(HttpConnection& conn, const HttpRequest& req);
};

net::awaitable<std::optional<Reply>> HttpServer::Impl::dispatch(HttpConnection& conn,
                                                                const HttpRequest& req) {
  const Route& route = router.find(req.path);
  const TokenCarrier carrier = options.access ? options.access->carrier(req) : TokenCarrier::None;
  if (auto refused = screened(route, req, options, carrier)) co_return refused;
  std::optional<Reply> reply;
  if (route.async)
    reply = co_await route.async->serve(conn, req);
  else if (!route.blocking)
    reply = route.plain(req);
  else
    reply = co_await net::co_spawn(
        blocking, [&route, &req]() -> net::awaitable<Reply> { co_return route.plain(req); },
        net::use_awaitable);
  // A route that wrote its own response (a stream) sets no cookie: players that open it with the
  // token in the URL keep it there.
  if (reply && carrier == TokenCarrier::Query)
    reply->headers.emplace_back("Set-Cookie", options.access->setCookie(req));
  co_return reply;
}

// One connection: read, route, write, until the client or the reply ends keep-alive.
// A request's head and body must arrive within the head deadline, counted from the connection's
// start for its first request and from the first byte of each later one; a kept-alive connection
// may wait longer (the idle deadline) for that first byte. A deadline that passes closes the
// socket, which ends the pending read quietly.
net::awaitable<base::Result<void>> HttpServer::Impl::session(tcp::socket sock) {
  beast::flat_buffer buf;
  HttpConnection conn(sock, options.writeDeadline);
  Watchdog& watchdog = conn.watchdog();
  for (bool first = true;; first = false) {
    if (!first && buf.size() == 0) {
      watchdog.arm(options.idleDeadline);
      if (!co_await nextRequestBegins(sock, buf)) co_return base::Result<void>{};
    }
    watchdog.arm(options.headDeadline);
    http::request_parser<http::string_body> parser;
    error_code ec = co_await readRequest(sock, buf, parser, *heads);
    watchdog.disarm();
    if (watchdog.expired()) co_return base::Result<void>{};
    if (ec) {
      error_code ignored;
      if (ec == http::error::end_of_stream)
        sock.shutdown(tcp::socket::shutdown_send, ignored);
      else if (ec == kHeadsFull)
        co_await refuseBusy(conn);
      else if (isParseError(ec) && !expectedNetError(ec))
        co_await refuse(conn, ec);
      else if (!expectedNetError(ec))
        co_return base::fail("read: " + ec.message());
      co_return base::Result<void>{};
    }
    const bool keepAlive = parser.get().keep_alive();
    HttpRequest req = toRequest(parser.release());
    std::optional<Reply> reply = co_await dispatch(conn, req);
    if (!reply) co_return base::Result<void>{};
    if (error_code wec = co_await writeReply(conn, *reply, req, keepAlive)) {
      if (expectedNetError(wec)) co_return base::Result<void>{};
      co_return base::fail("write: " + wec.message());
    }
    if (!keepAlive) {
      error_code ignored;
      sock.shutdown(tcp::socket::shutdown_send, ignored);
      co_return base::Result<void>{};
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
         ec == net::error::try_again || ec == net::error::timed_out || ec.value() == ENFILE ||
         ec.value() == EPROTO;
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

net::awaitable<base::Result<void>> HttpServer::Impl::acceptLoop() {
  auto backoff = std::chrono::milliseconds(0);
  for (;;) {
    // A connection's coroutine and its waits run on its context's one thread, one at a time, so
    // they need no strand.
    tcp::socket sock(nextConnectionContext());
    auto [ec] = co_await acceptor.async_accept(sock, asTuple);
    if (ec) {
      if (!transientAccept(ec))
        co_return base::fail(fmt::format("accept tcp {}: {}", addr, ec.message()));
      // Out of descriptors the pending connection stays queued and every retry fails at once:
      // pausing lets open connections end (their deadlines close idle ones) instead of spinning.
      backoff =
          std::clamp(backoff * 2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000));
      if (backoff.count() == 5 || backoff.count() == 1000)
        logf("http: Accept error: {}; retrying in {}ms", ec.message(), backoff.count());
      net::steady_timer pause(ioc, backoff);
      co_await pause.async_wait(asTuple);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    tuneSocket(sock);
    error_code pec;
    const auto peer = sock.remote_endpoint(pec);
    std::string who =
        pec ? std::string("?") : fmt::format("{}:{}", peer.address().to_string(), peer.port());
    auto ex = sock.get_executor();
    net::co_spawn(ex, session(std::move(sock)), [who](std::exception_ptr e, base::Result<void> r) {
      if (e)
        logf("http: {}: {}", who, describe(e));
      else if (!r)
        logf("http: {}: {}", who, r.error().message);
    });
  }
}

// ---- HttpServer -----------------------------------------------------------------------------

HttpServer::HttpServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpServer::~HttpServer() = default;

base::Result<std::unique_ptr<HttpServer>> HttpServer::open(const std::string& listenAddr,
                                                           Router router, ServerOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->router = std::move(router);
  impl->options = std::move(options);
  impl->heads = std::make_unique<HeadBudget>(impl->options.headBudget);
  impl->addr = listenAddr;
  if (auto r = listenOn(impl->acceptor, listenAddr); !r)
    return base::fail(fmt::format("listen tcp {}: {}", listenAddr, r.error().message));
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(impl)));
}

uint16_t HttpServer::port() const {
  error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

base::Result<void> HttpServer::run(int ioThreads) {
  Impl& s = *impl_;
  std::optional<base::Result<void>> outcome;
  {
    std::lock_guard lock(s.contextsMu);
    for (int i = 1; i < ioThreads; ++i) {
      s.workers.push_back(std::make_unique<net::io_context>(1));
      // A context makes its descriptors (epoll, eventfd, timerfd) with its first timer or
      // socket: made now, at start-up, the server's descriptors stay as they are while
      // connections come and go.
      net::steady_timer made(*s.workers.back());
      if (s.stopped) s.workers.back()->stop();
    }
  }
  net::co_spawn(s.ioc, s.acceptLoop(), [&](std::exception_ptr e, base::Result<void> r) {
    outcome = e ? base::Result<void>(base::fail(describe(e))) : r;
    s.stopAll();
  });
  {
    // Every worker is stopped and joined on the way out, also when the main context throws.
    struct Workers {
      Impl& server;
      std::vector<std::thread> threads;
      ~Workers() {
        server.stopAll();
        for (auto& t : threads) t.join();
      }
    } workers{s, {}};
    for (auto& w : s.workers)
      workers.threads.emplace_back([ctx = w.get()] {
        // Idle until its first connection, and between connections.
        auto idle = net::make_work_guard(*ctx);
        ctx->run();
      });
    s.ioc.run();
  }
  return outcome ? *outcome : base::Result<void>{};
}

void HttpServer::stop() { impl_->stopAll(); }

base::Result<void> serveHttp(const std::string& listenAddr, Router router, int ioThreads,
                             ServerOptions options) {
  auto server = HttpServer::open(listenAddr, std::move(router), std::move(options));
  if (!server) return std::unexpected(server.error());
  return (*server)->run(ioThreads);
}

}  // namespace vistrel
