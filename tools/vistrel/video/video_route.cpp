#include "vistrel/video/video_route.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_cat.hpp>
#include <boost/beast/http.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "vistrel/http/http_async.h"
#include "vistrel/video/viewer_mux.h"

namespace vistrel {

namespace net = boost::asio;
namespace http = boost::beast::http;
using namespace net::experimental::awaitable_operators;
using Timer = net::steady_timer;

namespace {

constexpr auto asTuple = net::as_tuple(net::use_awaitable);
constexpr const char* kContentType = "video/mp4";

// The status line and headers, sent with the first fragment.
std::string responseHead(int version) {
  http::response<http::empty_body> res{http::status::ok, static_cast<unsigned>(version)};
  res.set(http::field::content_type, kContentType);
  res.set(http::field::cache_control, "no-store");
  if (version >= 11)
    res.chunked(true);
  else
    res.keep_alive(false);
  std::ostringstream os;
  os << res.base();
  return os.str();
}

// Holds a viewer's place in the stream for as long as its response lives.
struct Viewer {
  VideoStream& stream;
  std::shared_ptr<SampleQueue> queue;
  ~Viewer() { stream.removeViewer(queue); }
};

// Writes every picture the queue is given until a write fails: whatever is queued goes in one
// write (one chunk), each picture's head and its shared payload side by side.
net::awaitable<void> sendPictures(HttpConnection& conn, int version, std::shared_ptr<Timer> ready,
                                  std::shared_ptr<SampleQueue> queue) {
  const bool chunked = version >= 11;
  std::string header = responseHead(version);
  ViewerMux mux;
  for (;;) {
    // Re-armed before looking, so a picture queued after the look wakes the wait below.
    ready->expires_at(Timer::time_point::max());
    std::vector<Sample> samples = queue->takeAll();
    if (samples.empty()) {
      co_await ready->async_wait(asTuple);
      continue;
    }
    std::vector<std::string> heads;
    heads.reserve(samples.size());
    std::vector<net::const_buffer> body;
    for (const Sample& s : samples) {
      heads.push_back(mux.headFor(*s));
      body.push_back(net::buffer(heads.back()));
      body.push_back(net::buffer(s->unit.data));
    }
    boost::system::error_code ec;
    if (chunked)
      ec = co_await conn.write(
          boost::beast::buffers_cat(net::buffer(header), http::make_chunk(body)));
    else
      ec = co_await conn.write(boost::beast::buffers_cat(net::buffer(header), body));
    if (ec) co_return;
    header.clear();
  }
}

net::awaitable<std::optional<Reply>> serveVideo(VideoStream& stream, HttpConnection& conn,
                                                const HttpRequest& req) {
  if (req.method == "HEAD") {
    Reply r;
    r.headers = {{"Content-Type", kContentType}, {"Cache-Control", "no-store"}};
    r.endless = true;
    co_return r;
  }
  auto ready = std::make_shared<Timer>(co_await net::this_coro::executor, Timer::time_point::max());
  auto queue = std::make_shared<SampleQueue>();
  // Called on the encoder's thread: it only posts the wake-up to this connection's thread.
  queue->onReady([ready, ex = ready->get_executor()] {
    net::post(ex, [ready] { ready->expires_at(Timer::time_point::min()); });
  });
  stream.addViewer(queue);
  Viewer viewer{stream, queue};
  co_await (sendPictures(conn, req.version, ready, queue) || conn.peerGone());
  co_return std::nullopt;
}

}  // namespace

void registerVideoRoute(Router& router, VideoStream& stream) {
  handleAsync(
      router, "/video",
      [&stream](HttpConnection& conn, const HttpRequest& req) {
        return serveVideo(stream, conn, req);
      },
      kReadMethods);
}

}  // namespace vistrel
