#include "vistrel/hub/frame_routes.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_cat.hpp>
#include <boost/beast/http.hpp>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <mutex>
#include <sstream>

#include "base/text.h"
#include "vistrel/http/http_async.h"
#include "vistrel/http/http_sendfile.h"

namespace vistrel {

namespace net = boost::asio;
namespace http = boost::beast::http;
using namespace net::experimental::awaitable_operators;
using Timer = net::steady_timer;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);
constexpr auto kLongPoll = std::chrono::seconds(5);

// Posts the timer's wake-up onto the waiting coroutine's I/O thread. The callers run on a
// publishing thread under the hub's lock, so they may do no more than post. Moving the expiry into
// the past also covers a wake-up that lands before the wait has begun.
std::function<void()> wakeOnItsThread(const std::shared_ptr<Timer>& timer) {
  return [timer, ex = timer->get_executor()] {
    net::post(ex, [timer] { timer->expires_at(Timer::time_point::min()); });
  };
}

net::awaitable<void> fired(std::shared_ptr<ChangeEvent> event) {
  auto timer = std::make_shared<Timer>(co_await net::this_coro::executor, Timer::time_point::max());
  const uint64_t token = event->subscribe(wakeOnItsThread(timer));
  co_await timer->async_wait(asTuple);
  event->unsubscribe(token);
}

net::awaitable<void> sleepFor(Timer::duration d) {
  Timer timer(co_await net::this_coro::executor, d);
  co_await timer.async_wait(asTuple);
}

// The newest frame as a file, made once on the first request that sends it, so that every
// later response (/frame and /stream parts alike) can send it without copying it. No request
// waits for another to make it: while one makes the file (a few hundred microseconds for a
// device frame), the others, typically every client woken by the same publication at once, are
// answered from memory. The frame is held with its file, so a later frame can never be taken
// for it.
class FrameFiles {
 public:
  // The file for `frame`, or null when the reply is to go from memory.
  std::shared_ptr<const BodyFile> forFrame(const Frame& frame) {
    {
      std::lock_guard lock(m_);
      if (frame_ == frame) return file_;
      if (making_ == frame) return nullptr;
      making_ = frame;
    }
    auto file = makeBodyFile(*frame);
    std::lock_guard lock(m_);
    // A newer frame may have begun meanwhile; its file is the one to keep.
    if (making_ == frame) {
      making_ = nullptr;
      frame_ = frame;
      file_ = file;
    }
    return file;
  }

 private:
  std::mutex m_;
  Frame frame_;   // the frame of file_
  Frame making_;  // the frame whose file a request is making, if any
  std::shared_ptr<const BodyFile> file_;
};

// Whole milliseconds, so that a request answered at once says 0.
long long heldMs(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

net::awaitable<std::optional<Reply>> serveFrame(Hub& hub, FrameFiles& files, HttpConnection& conn,
                                                const HttpRequest& req) {
  const std::string tag = req.header("If-None-Match");
  FrameState state = hub.current();
  std::chrono::steady_clock::duration held{};
  if (!tag.empty() && state.frame && tag == etagOf(state.ver)) {
    const auto since = std::chrono::steady_clock::now();
    // The event was taken with the frame, so a publication from here on is not missed.
    auto woke = co_await (fired(state.changed) || sleepFor(kLongPoll) || conn.peerGone());
    if (woke.index() == 2) co_return std::nullopt;
    state = hub.current();
    held = std::chrono::steady_clock::now() - since;
  }
  Reply reply = frameReply(state, tag);
  // How long the request waited for a newer frame: the page tells the link's own round trip
  // from the time the server held it.
  if (state.frame)
    reply.headers.emplace_back("Server-Timing", fmt::format("hold;dur={}", heldMs(held)));
  if (reply.status == 200) reply.file = files.forFrame(state.frame);
  co_return reply;
}

// The two forms of /stream's parts. Every part is a header block, the JPEG and a CRLF. In the
// plain form each header block carries the JPEG's Content-Length and goes out with its JPEG.
// Browsers show a part only once the next part's header block is complete, so on a still screen
// they would never show the last frame; in the advanced form each JPEG is therefore followed at
// once by the next part's header block, which cannot carry the next JPEG's length. Clients that
// find frames by their declared length (players, scripts, capture tools) keep the plain form.
enum class PartForm { Plain, Advanced };

// Browsers: a page navigation (Accept names text/html) or an <img> (Accept names image/).
// "advance=1" or "advance=0" in the query forces either form.
PartForm partFormFor(const HttpRequest& req) {
  const auto query = parseQuery(req.query);
  if (auto it = query.find("advance"); it != query.end()) {
    if (it->second == "1") return PartForm::Advanced;
    if (it->second == "0") return PartForm::Plain;
  }
  const std::string accept = base::lower(req.header("Accept"));
  const bool browser =
      accept.find("text/html") != std::string::npos || accept.find("image/") != std::string::npos;
  return browser ? PartForm::Advanced : PartForm::Plain;
}

constexpr std::string_view kAdvancedHead = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
constexpr std::string_view kCrlf = "\r\n";

// The status line and headers of a /stream response (also the answer to HEAD).
http::response<http::empty_body> streamHead(int version) {
  http::response<http::empty_body> res{http::status::ok, static_cast<unsigned>(version)};
  res.set(http::field::content_type, "multipart/x-mixed-replace; boundary=frame");
  res.set(http::field::cache_control, "no-cache");
  if (version >= 11)
    res.chunked(true);
  else
    res.keep_alive(false);
  return res;
}

// Writes the parts of one /stream response. HTTP/1.1 clients get each write as exactly one chunk
// of chunked transfer coding: the response stays well-framed HTTP/1.1 (a client can tell a
// truncated stream from an ended one, proxies pass it on). HTTP/1.0 has no chunks, so there the
// body is delimited by closing the connection. The status line and headers go out together with
// the first part.
class PartWriter {
 public:
  PartWriter(HttpConnection& conn, int version, PartForm form)
      : conn_(conn), chunked_(version >= 11), form_(form) {
    std::ostringstream os;
    os << streamHead(version).base();
    header_ = os.str();
    if (form_ == PartForm::Advanced)
      header_ += chunked_ ? chunkOf(kAdvancedHead) : std::string(kAdvancedHead);
  }

  // One part; false when the write failed. With a file for the frame (`file`) its pages go to
  // the socket with sendfile between the part's head and tail, otherwise the part goes in one
  // gather write from memory. The bytes on the wire are the same.
  net::awaitable<bool> write(const Frame& f, const BodyFile* file) {
    const std::string head =
        form_ == PartForm::Plain
            ? fmt::format("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: {}\r\n\r\n",
                          f->size())
            : std::string();
    // The advanced form's tail is the CRLF that ends this part and the next part's header block.
    const std::string_view tail = form_ == PartForm::Plain ? kCrlf : kAdvancedTail;
    bool ok;
    if (file) {
      const std::size_t size = head.size() + f->size() + tail.size();
      std::string before =
          header_ + (chunked_ ? fmt::format("{:x}\r\n", size) : std::string()) + head;
      std::string after = std::string(tail) + (chunked_ ? std::string(kCrlf) : std::string());
      ok = !co_await sendHeadAndFile(conn_, std::move(before), *file, std::move(after));
    } else {
      const std::array part{net::buffer(head), net::buffer(*f),
                            net::buffer(tail.data(), tail.size())};
      ok = chunked_ ? co_await send(http::make_chunk(part)) : co_await send(part);
    }
    header_.clear();
    co_return ok;
  }

 private:
  static constexpr std::string_view kAdvancedTail =
      "\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n";

  static std::string chunkOf(std::string_view bytes) {
    return fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
  }

  template <class Buffers>
  net::awaitable<bool> send(const Buffers& body) {
    auto ec = co_await conn_.write(boost::beast::buffers_cat(net::buffer(header_), body));
    co_return !ec;
  }

  HttpConnection& conn_;
  bool chunked_;
  PartForm form_;
  std::string header_;  // empty once sent
};

// Holds a /stream client's place in the hub for as long as its response lives.
struct StreamClient {
  Hub& hub;
  std::shared_ptr<FrameQueue> queue;
  ~StreamClient() { hub.removeClient(queue); }
};

// HEAD: the headers a GET would get, and the connection stays usable.
Reply streamHeadReply() {
  Reply r;
  r.headers = {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"},
               {"Cache-Control", "no-cache"}};
  r.endless = true;
  return r;
}

// Sends every frame the queue is given until a write fails. `ready` is woken whenever a frame
// is queued.
net::awaitable<void> sendFrames(std::shared_ptr<Timer> ready, std::shared_ptr<FrameQueue> queue,
                                FrameFiles& files, PartWriter& out) {
  for (;;) {
    // Re-armed before looking, so a frame queued after the look wakes the wait below.
    ready->expires_at(Timer::time_point::max());
    if (Frame f = queue->take()) {
      const auto file = files.forFrame(f);
      if (!co_await out.write(f, file.get())) co_return;
      continue;
    }
    co_await ready->async_wait(asTuple);
  }
}

// The client's going is watched once for the whole response rather than on each wait for a
// frame, where every new watch would cost a system call to re-arm the socket.
net::awaitable<std::optional<Reply>> serveStream(Hub& hub, FrameFiles& files, HttpConnection& conn,
                                                 const HttpRequest& req) {
  if (req.method == "HEAD") co_return streamHeadReply();
  auto ready = std::make_shared<Timer>(co_await net::this_coro::executor, Timer::time_point::max());
  auto queue = std::make_shared<FrameQueue>();
  queue->onReady(wakeOnItsThread(ready));
  hub.addClient(queue);
  StreamClient client{hub, queue};
  PartWriter out(conn, req.version, partFormFor(req));
  co_await (sendFrames(ready, queue, files, out) || conn.peerGone());
  co_return std::nullopt;
}

}  // namespace

Reply frameReply(const FrameState& state, const std::string& ifNoneMatch) {
  if (!state.frame) return textError(503, "no frame yet");
  Reply r;
  const std::string etag = etagOf(state.ver);
  r.headers = {{"Cache-Control", "no-store"}, {"ETag", etag}};
  if (ifNoneMatch == etag) {
    r.status = 304;
    return r;
  }
  r.headers.emplace_back("Content-Type", "image/jpeg");
  r.body = state.frame;
  return r;
}

void registerFrameRoutes(Router& router, Hub& hub) {
  auto files = std::make_shared<FrameFiles>();
  handleAsync(
      router, "/frame",
      [&hub, files](HttpConnection& conn, const HttpRequest& req) {
        return serveFrame(hub, *files, conn, req);
      },
      kReadMethods);
  handleAsync(
      router, "/stream",
      [&hub, files](HttpConnection& conn, const HttpRequest& req) {
        return serveStream(hub, *files, conn, req);
      },
      kReadMethods);
}

}  // namespace vistrel
