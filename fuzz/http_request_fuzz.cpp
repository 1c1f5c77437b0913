// The HTTP request as the server reads it: each input is the bytes one client sends on one
// connection (perhaps several requests, perhaps a cut or malformed one), written to a real server
// in this process, with the server's limits and deadlines. The server must answer or close, never
// fault; the reply is read to the end so that every write path runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include "vistrel/http/http_server.h"

using namespace vistrel;

namespace {

Router fuzzRouter() {
  Router r;
  r.handle("/echo", [](const HttpRequest& req) {
    Reply reply = textError(200, req.method + " " + req.target + " " + req.header("Host"));
    return reply;
  });
  r.handle("/input",
           [](const HttpRequest& req) { return textError(crossSite(req) ? 403 : 204, ""); }, false,
           {"POST"});
  r.handle("/blocking", [](const HttpRequest& req) { return textError(200, req.body); }, true);
  r.fallback([](const HttpRequest&) { return textError(404, "404 page not found"); }, kReadMethods);
  return r;
}

uint16_t startServer() {
  ServerOptions options;
  options.headDeadline = std::chrono::milliseconds(500);
  options.idleDeadline = std::chrono::milliseconds(500);
  options.writeDeadline = std::chrono::milliseconds(500);
  options.hosts = std::make_shared<HostPolicy>(std::vector<std::string>{"fuzzhost"},
                                               std::vector<std::string>{"proxy.example"});
  auto server = HttpServer::open("127.0.0.1:0", fuzzRouter(), options);
  if (!server) std::abort();
  uint16_t port = (*server)->port();
  std::thread([s = std::move(*server)]() mutable { (void)s->run(2); }).detach();
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static uint16_t port = (std::signal(SIGPIPE, SIG_IGN), startServer());
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    for (std::size_t off = 0; off < size;) {
      ssize_t n = ::send(fd, data + off, size - off, 0);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    // The server closes after the last reply, or at its 500 ms deadlines at the latest.
    while (::poll(&p, 1, 3000) > 0 && ::read(fd, buf, sizeof buf) > 0) {
    }
  }
  ::close(fd);
  return 0;
}
