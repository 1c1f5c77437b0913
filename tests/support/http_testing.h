// Test helpers for the HTTP layer: a server on 127.0.0.1 and a free port that serves on its own
// threads for the life of the object, and a raw blocking client with deadlines. For tests and
// benchmarks only.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "vistrel/http/http_server.h"

namespace vistrel {

class TestServer {
 public:
  explicit TestServer(Router router, int ioThreads = 2, ServerOptions options = {}) {
    auto s = HttpServer::open("127.0.0.1:0", std::move(router), std::move(options));
    if (!s) throw std::runtime_error(s.error().message);
    server_ = std::move(*s);
    thread_ = std::thread([this, ioThreads] { (void)server_->run(ioThreads); });
  }
  ~TestServer() {
    server_->stop();
    thread_.join();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  uint16_t port() const { return server_->port(); }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

// Bytes on a socket, read with deadlines; for checking exactly what the server sent and when.
class RawClient {
 public:
  // rcvbuf > 0 shrinks the receive buffer before connecting (a client that reads slowly).
  explicit RawClient(uint16_t port, int rcvbuf = 0) : sock_(ioc_) {
    // A server that closed first makes a send fail, which must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    sock_.open(boost::asio::ip::tcp::v4());
    if (rcvbuf > 0) sock_.set_option(boost::asio::socket_base::receive_buffer_size(rcvbuf));
    sock_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd(), bytes.data(), bytes.size(), 0);
      if (n <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // What is already here, or whatever arrives first within `d`; empty when nothing does.
  std::string readSome(std::chrono::milliseconds d) {
    if (!pending_.empty()) return takePending(pending_.size());
    return recvWithin(d, 65536);
  }
  // Exactly n bytes, or fewer when the deadline passes or the server closes.
  std::string readExactly(size_t n, std::chrono::milliseconds d = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + d;
    std::string out = takePending(n);
    while (out.size() < n) {
      std::string more = recvWithin(left(end), n - out.size());
      if (more.empty()) break;
      out += more;
    }
    return out;
  }
  // Up to and including the delimiter; what came after it is kept for the next read.
  std::string readUntil(std::string_view delim,
                        std::chrono::milliseconds d = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + d;
    for (;;) {
      if (auto at = pending_.find(delim); at != std::string::npos)
        return takePending(at + delim.size());
      std::string more = recvWithin(left(end), 65536);
      if (more.empty()) return takePending(pending_.size());
      pending_ += more;
    }
  }
  // True when the server closed the connection within `d`.
  bool closedWithin(std::chrono::milliseconds d) {
    pollfd p{fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(d.count())) != 1) return false;
    char c;
    return ::recv(fd(), &c, 1, MSG_PEEK) == 0;
  }
  void close() { sock_.close(); }
  int fd() { return sock_.native_handle(); }

 private:
  static std::chrono::milliseconds left(std::chrono::steady_clock::time_point end) {
    auto d = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    return std::max(d, std::chrono::milliseconds(0));
  }
  std::string recvWithin(std::chrono::milliseconds d, size_t max) {
    pollfd p{fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(d.count())) != 1) return {};
    std::string buf(std::min<size_t>(max, 65536), '\0');
    const ssize_t n = ::recv(fd(), buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
  }
  std::string takePending(size_t n) {
    std::string out = pending_.substr(0, n);
    pending_.erase(0, out.size());
    return out;
  }

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::socket sock_;
  std::string pending_;
};

}  // namespace vistrel
