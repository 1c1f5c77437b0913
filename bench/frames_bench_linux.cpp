// frames_bench: the hub's HTTP routes under load, each figure beside a reference measured in the
// same run. Modes:
//   serve  <frame.jpg> <ioThreads> <port>         serve /frame (for wrk, beside nginx)
//   wake   <frame.jpg> [clients] [rounds]          long-poll wake-up: publication -> whole frame
//   fanout <frame.jpg> [clients] [fps] [seconds]   /stream to many readers and one that never reads
//   idle   <frame.jpg> [clients] [seconds]         an unchanged screen: who wakes before 5 s
// Clients are threads named "client"; the server's CPU time is that of every other thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http_testing.h"
#include "vistrel/http/http_server.h"
#include "vistrel/hub/frame_routes.h"
#include "vistrel/hub/hub.h"

using namespace vistrel;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

Frame readFrame(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  if (s.empty()) throw std::runtime_error("cannot read " + path);
  return std::make_shared<const std::string>(std::move(s));
}

// Two frames that differ in one byte, so that alternating them publishes a new frame each time.
std::pair<Frame, Frame> twoFrames(const Frame& f) {
  std::string b = *f;
  b[b.size() / 2] ^= 1;
  return {f, std::make_shared<const std::string>(std::move(b))};
}

// The frame routes on the hub, served on their own threads for the life of the object.
class BenchServer : public TestServer {
 public:
  BenchServer(Hub& hub, int threads) : TestServer(frameRouter(hub), threads) {}

 private:
  static Router frameRouter(Hub& hub) {
    Router r;
    registerFrameRoutes(r, hub);
    return r;
  }
};

// ---- blocking client sockets ----------------------------------------------------------------

int connectTo(uint16_t port, int rcvbuf = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("connect");
  return fd;
}

void sendAll(int fd, const std::string& s) {
  for (size_t off = 0; off < s.size();) {
    ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send");
    off += static_cast<size_t>(n);
  }
}

// Buffered reads from one socket; false/empty once it is closed.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  bool line(std::string& out, std::string_view delim = "\r\n") {
    for (;;) {
      if (auto at = buf_.find(delim, pos_); at != std::string::npos) {
        out.assign(buf_, pos_, at - pos_);
        pos_ = at + delim.size();
        return true;
      }
      if (!fill()) return false;
    }
  }
  bool skip(size_t n) {
    while (buf_.size() - pos_ < n) {
      n -= buf_.size() - pos_;
      pos_ = buf_.size();
      if (!fill()) return false;
    }
    pos_ += n;
    return true;
  }

 private:
  bool fill() {
    buf_.erase(0, pos_);
    pos_ = 0;
    char tmp[1 << 16];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

struct Response {
  int status = 0;
  std::string etag;
};

// Reads one /frame response whole (its body is skipped, not kept).
bool readResponse(Reader& r, Response& out) {
  std::string head;
  if (!r.line(head, "\r\n\r\n")) return false;
  out.status = std::stoi(head.substr(9, 3));
  size_t length = 0;
  if (auto at = head.find("Content-Length: "); at != std::string::npos)
    length = std::stoul(head.substr(at + 16));
  if (auto at = head.find("ETag: "); at != std::string::npos)
    out.etag = head.substr(at + 6, head.find("\r\n", at) - at - 6);
  return r.skip(length);
}

std::string frameRequest(const std::string& etag) {
  std::string r = "GET /frame HTTP/1.1\r\nHost: bench\r\n";
  if (!etag.empty()) r += "If-None-Match: " + etag + "\r\n";
  return r + "\r\n";
}

void nameClientThread() { pthread_setname_np(pthread_self(), "client"); }

// CPU seconds of this process's threads not named "client".
double serverCpuSeconds() {
  double ticks = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    const size_t open = s.find('('), close = s.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (s.substr(open + 1, close - open - 1) == "client") continue;
    std::vector<std::string> f;
    std::string field;
    for (char c : s.substr(close + 2)) {
      if (c == ' ')
        f.push_back(std::move(field)), field.clear();
      else
        field += c;
    }
    if (f.size() > 12) ticks += std::stod(f[11]) + std::stod(f[12]);  // utime, stime
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// As vistrel runs: one per core, at least 2; FRAMES_BENCH_THREADS overrides.
int ioThreads() {
  if (const char* t = std::getenv("FRAMES_BENCH_THREADS")) return std::max(1, std::atoi(t));
  return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
}

// ---- reference: the same bytes written straight to loopback sockets ------------------------

double threadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Delivery {
  std::vector<double> latencies;  // ms from go to each reader's last byte
  double writerCpu = 0;           // seconds
};

// `clients` connected pairs; on "go", `writers` threads write the frame to their share of the
// connections while each reader thread reads it whole; over `rounds` rounds.
Delivery loopbackDelivery(const Frame& frame, int clients, int writers, int rounds) {
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1024);
  socklen_t len = sizeof a;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> readers, sides;
  for (int i = 0; i < clients; ++i) {
    readers.push_back(connectTo(ntohs(a.sin_port)));
    sides.push_back(::accept(lfd, nullptr, nullptr));
  }
  std::mutex m;
  Delivery out;
  std::atomic<int64_t> goNs{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      nameClientThread();
      Reader r(readers[static_cast<size_t>(i)]);
      for (int k = 0; k < rounds; ++k) {
        ready.fetch_add(1);
        r.skip(frame->size());
        const double d =
            ms(Clock::now().time_since_epoch() - std::chrono::nanoseconds(goNs.load()));
        std::lock_guard lock(m);
        out.latencies.push_back(d);
      }
    });
  for (int k = 0; k < rounds; ++k) {
    while (ready.load() < clients * (k + 1)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    goNs = std::chrono::nanoseconds(Clock::now().time_since_epoch()).count();
    std::vector<std::thread> ws;
    for (int w = 0; w < writers; ++w)
      ws.emplace_back([&, w] {
        const double cpu0 = threadCpuSeconds();
        for (int i = w; i < clients; i += writers) sendAll(sides[static_cast<size_t>(i)], *frame);
        std::lock_guard lock(m);
        out.writerCpu += threadCpuSeconds() - cpu0;
      });
    for (auto& t : ws) t.join();
  }
  for (auto& t : threads) t.join();
  for (int fd : readers) ::close(fd);
  for (int fd : sides) ::close(fd);
  ::close(lfd);
  return out;
}

// ---- modes -----------------------------------------------------------------------------------

int serve(const Frame& frame, int threads, int port) {
  Hub hub;
  hub.pushFrame(frame);
  Router r;
  registerFrameRoutes(r, hub);
  auto s = serveHttp("127.0.0.1:" + std::to_string(port), std::move(r), threads);
  std::fprintf(stderr, "%s\n", s ? "stopped" : s.error().message.c_str());
  return 1;
}

int wake(const Frame& frame, int clients, int rounds) {
  Hub hub;
  auto [a, b] = twoFrames(frame);
  hub.pushFrame(a);
  BenchServer server(hub, ioThreads());
  std::mutex m;
  std::vector<double> lat;
  std::atomic<int64_t> pubNs{0};
  std::atomic<int> waiting{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&] {
      nameClientThread();
      int fd = connectTo(server.port());
      Reader r(fd);
      Response res;
      sendAll(fd, frameRequest(""));
      readResponse(r, res);
      for (int k = 0; k < rounds; ++k) {
        sendAll(fd, frameRequest(res.etag));
        waiting.fetch_add(1);
        std::string before = res.etag;
        if (!readResponse(r, res)) break;
        const double d =
            ms(Clock::now().time_since_epoch() - std::chrono::nanoseconds(pubNs.load()));
        if (res.status != 200 || res.etag == before) wrong.fetch_add(1);
        std::lock_guard lock(m);
        lat.push_back(d);
      }
      ::close(fd);
    });
  for (int k = 0; k < rounds; ++k) {
    while (waiting.load() < clients * (k + 1)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // every request read and waiting on the event
    pubNs = std::chrono::nanoseconds(Clock::now().time_since_epoch()).count();
    hub.pushFrame(k % 2 ? a : b);
  }
  for (auto& t : threads) t.join();
  const auto ref = loopbackDelivery(frame, clients, ioThreads(), rounds).latencies;
  std::printf("long-poll wake-up, %d clients x %d rounds, %zu-byte frame, %d I/O threads\n",
              clients, rounds, frame->size(), ioThreads());
  std::printf("  vistrel  p50 %.3f ms  p99 %.3f ms  max %.3f ms  (wrong answers: %d)\n",
              percentile(lat, .5), percentile(lat, .99), percentile(lat, 1), wrong.load());
  std::printf(
      "  loopback p50 %.3f ms  p99 %.3f ms  max %.3f ms  (plain blocking writes, same threads)\n",
      percentile(ref, .5), percentile(ref, .99), percentile(ref, 1));
  std::printf("  ratio    p50 %.2f  p99 %.2f\n", percentile(lat, .5) / percentile(ref, .5),
              percentile(lat, .99) / percentile(ref, .99));
  return 0;
}

int fanout(const Frame& frame, int clients, int fps, int seconds) {
  Hub hub;
  auto [a, b] = twoFrames(frame);
  hub.pushFrame(a);
  BenchServer server(hub, ioThreads());
  std::atomic<int> started{0};
  std::vector<long> parts(static_cast<size_t>(clients));
  std::vector<int> fds;
  const std::string req = "GET /stream HTTP/1.1\r\nHost: bench\r\n\r\n";
  int stalled = connectTo(server.port(), 4096);
  sendAll(stalled, req);
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) fds.push_back(connectTo(server.port()));
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      nameClientThread();
      const int fd = fds[static_cast<size_t>(i)];
      Reader r(fd);
      std::string line;
      sendAll(fd, req);
      r.line(line, "\r\n\r\n");
      bool first = true;
      while (r.line(line)) {  // chunk size
        const size_t n = std::stoul(line, nullptr, 16);
        if (!r.skip(n + 2)) break;
        if (first)
          started.fetch_add(1), first = false;
        else
          ++parts[static_cast<size_t>(i)];
      }
    });
  while (started.load() < clients) std::this_thread::sleep_for(1ms);
  const double cpu0 = serverCpuSeconds();
  const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
  const int total = fps * seconds;
  std::vector<double> push;
  auto next = Clock::now();
  for (int k = 0; k < total; ++k) {
    next += period;
    std::this_thread::sleep_until(next);
    const auto t = Clock::now();
    hub.pushFrame(k % 2 ? a : b);
    push.push_back(ms(Clock::now() - t));
  }
  std::this_thread::sleep_for(500ms);  // the last parts in flight
  const double cpu = serverCpuSeconds() - cpu0;
  for (int fd : fds) ::shutdown(fd, SHUT_RDWR);
  for (auto& t : threads) t.join();
  for (int fd : fds) ::close(fd);
  ::close(stalled);
  long sum = 0, least = total;
  for (long p : parts) sum += p, least = std::min(least, p);
  const double mb = static_cast<double>(sum) * static_cast<double>(frame->size()) / 1e6;
  // Reference: the same bytes to as many readers by plain blocking writes.
  const int refRounds = 2 * fps;
  const double refCpu = loopbackDelivery(frame, clients, ioThreads(), refRounds).writerCpu;
  const double refMb =
      static_cast<double>(clients) * refRounds * static_cast<double>(frame->size()) / 1e6;
  std::printf("/stream fan-out, %d readers + 1 that never reads, %d fps for %d s, %zu-byte frame\n",
              clients, fps, seconds, frame->size());
  std::printf("  published %d; delivered per reader: least %ld (%.1f%%), mean %.1f (%.1f%%)\n",
              total, least, 100.0 * static_cast<double>(least) / total,
              static_cast<double>(sum) / clients,
              100.0 * static_cast<double>(sum) / clients / total);
  std::printf("  publication p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", percentile(push, .5),
              percentile(push, .99), percentile(push, 1));
  std::printf(
      "  server CPU %.2f s for %.0f MB = %.3f ms per MB; plain loopback writes %.3f ms per MB; "
      "ratio %.2f\n",
      cpu, mb, 1000 * cpu / mb, 1000 * refCpu / refMb, (cpu / mb) / (refCpu / refMb));
  return 0;
}

int idle(const Frame& frame, int clients, int seconds) {
  Hub hub;
  hub.pushFrame(frame);
  BenchServer server(hub, ioThreads());
  std::atomic<int> early{0}, changed{0}, answered{0};
  std::vector<std::thread> threads;
  const std::string etag = etagOf(hub.current().ver);
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&] {
      nameClientThread();
      int fd = connectTo(server.port());
      Reader r(fd);
      const auto start = Clock::now();
      sendAll(fd, frameRequest(etag));
      Response res;
      if (readResponse(r, res)) answered.fetch_add(1);
      if (Clock::now() - start < 4900ms) early.fetch_add(1);
      if (res.status != 304) changed.fetch_add(1);
      ::close(fd);
    });
  std::this_thread::sleep_for(100ms);
  const double cpu0 = serverCpuSeconds();
  // The screen is still: the capture keeps publishing the same bytes (as new buffers).
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    hub.pushFrame(std::make_shared<const std::string>(*frame));
    std::this_thread::sleep_for(16ms);
  }
  const double cpu = serverCpuSeconds() - cpu0;
  for (auto& t : threads) t.join();
  std::printf("idle screen, %d long-poll clients, the same frame republished at ~60 fps for %d s\n",
              clients, seconds);
  std::printf("  answered %d; woken before 5 s: %d; answered other than 304: %d; version %llu\n",
              answered.load(), early.load(), changed.load(),
              static_cast<unsigned long long>(hub.current().ver));
  std::printf("  server+publisher CPU while idle: %.3f s\n", cpu);
  return 0;
}

int arg(int argc, char** argv, int i, int def) { return argc > i ? std::stoi(argv[i]) : def; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: frames_bench serve|wake|fanout|idle <frame.jpg> [numbers...]\n");
    return 2;
  }
  // As vistrel does: a client that goes away in the middle of a reply gives EPIPE, not a signal
  // (sendfile has no MSG_NOSIGNAL).
  std::signal(SIGPIPE, SIG_IGN);
  const std::string mode = argv[1];
  const Frame frame = readFrame(argv[2]);
  if (mode == "serve")
    return serve(frame, arg(argc, argv, 3, ioThreads()), arg(argc, argv, 4, 8200));
  if (mode == "wake") return wake(frame, arg(argc, argv, 3, 100), arg(argc, argv, 4, 30));
  if (mode == "fanout")
    return fanout(frame, arg(argc, argv, 3, 50), arg(argc, argv, 4, 60), arg(argc, argv, 5, 10));
  if (mode == "idle") return idle(frame, arg(argc, argv, 3, 100), arg(argc, argv, 4, 6));
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
