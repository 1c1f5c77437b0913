// vistrel: streams a simulated phone's screen to web browsers and plays their input back.
// Start-up runs on the main thread, strictly in order; then the main thread serves HTTP until
// serving fails.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/program_version.h"
#include "base/version.h"
#include "vistrel/access/banner.h"
#include "vistrel/access/secret.h"
#include "vistrel/access/terminal_qr.h"
#include "vistrel/agent/device_tools.h"
#include "vistrel/agent/mcp_route.h"
#include "vistrel/capture/capture_helper.h"
#include "vistrel/capture/capture_simctl.h"
#include "vistrel/capture/screenshot_route.h"
#include "vistrel/frames/config_route.h"
#include "vistrel/frames/presets.h"
#include "vistrel/http/http_server.h"
#include "vistrel/http/listen_address.h"
#include "vistrel/hub/frame_routes.h"
#include "vistrel/hub/hub.h"
#include "vistrel/input/idb.h"
#include "vistrel/input/input.h"
#include "vistrel/input/rotate.h"
#include "vistrel/input/ui_route.h"
#include "vistrel/page.h"
#include "vistrel/run/log.h"
#include "vistrel/run/settings.h"
#include "vistrel/run/stop_signals.h"
#include "vistrel/video/video_route.h"
#include "vistrel/video/video_stream.h"
#include "xcshim/xcshim.h"

using namespace vistrel;

namespace {

// Parses the command line into the process settings; exits 0 for -h and -version, 2 for a bad
// option.
void parseCommandLine(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parseOptions(args);
  if (!parsed && parsed.error().version) base::exitWithVersion("vistrel");
  if (!parsed) {
    if (!parsed.error().help) std::fprintf(stderr, "%s\n", parsed.error().message.c_str());
    std::fputs(usage().c_str(), stderr);
    std::exit(parsed.error().help ? 0 : 2);
  }
  static_cast<Options&>(startupSettings()) = *parsed;
}

// "-token auto" becomes a random secret here, before anything else runs.
void resolveAccessToken() {
  Settings& s = startupSettings();
  if (s.token != "auto") {
    s.accessToken = s.token;
    return;
  }
  auto secret = randomSecret();
  if (!secret) fatalf("access token: {}", secret.error().message);
  s.accessToken = *secret;
}

void findIdb() {
  Settings& s = startupSettings();
  IdbLookup idb = resolveIdb(s.idb);
  s.idb = idb.path;
  s.idbOK = idb.found;
  if (idb.found)
    xcshim::RestartStaleCompanions(idb.path);
  else
    logf("idb not found — touch/text input disabled (install idb-companion + fb-idb)");
}

void findSimctl() {
  Settings& s = startupSettings();
  s.resolvedSimctl = resolveSimctl(s.xcrun);
  if (!s.resolvedSimctl.empty())
    logf("simctl resolved: {} (skipping xcrun dispatch per capture)", s.resolvedSimctl);
  else
    logf("simctl not resolved — capturing via `{} simctl`", s.xcrun);
}

void startCapture(Hub& hub) {
  const Settings& s = settings();
  if (!s.sck.empty()) {
    std::string name = deviceNameFor(s.udid);
    if (captureSCK(hub, s.sck, name, std::max(s.fps, 30))) {
      logf("capture backend: ScreenCaptureKit ({})", s.sck);
      return;
    }
    logf("capture backend: simctl (ScreenCaptureKit unavailable — permission or no window)");
  } else {
    logf("capture backend: simctl screenshots");
  }
  capture(hub);
}

Router makeRouter(Hub& hub, VideoStream& video, int wp, int hp) {
  Router router;
  router.fallback(servePage, kReadMethods);
  registerFrameRoutes(router, hub);
  registerVideoRoute(router, video);
  router.handle("/config", configHandler, /*blocking=*/false, kReadMethods);
  router.handle("/input", inputHandler(hub, wp, hp), /*blocking=*/true, {"POST"});
  router.handleAsync("/screenshot.png", screenshotRoute(), kReadMethods);
  router.handle("/ui", uiHandler(wp, hp), /*blocking=*/true, kReadMethods);
  // Agents' door: no event stream is served, so GET gets 405 as the transport allows.
  auto agents = std::make_shared<const McpServer>("vistrel", std::string(base::kVersion),
                                                  deviceInstructions(), deviceTools(hub, wp, hp));
  router.handle("/mcp", mcpHandler(std::move(agents)), /*blocking=*/true, {"POST"});
  return router;
}

// Every connection and every frame file takes a descriptor, and the usual soft limit (256 on
// macOS, 1024 on Linux) is soon reached by viewers and idle sockets; the hard limit is what the
// system grants without privileges.
void raiseDescriptorLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
#if defined(OPEN_MAX)
  // A C library that defines OPEN_MAX (macOS's, in <climits>) has a setrlimit that refuses a soft
  // limit above it, whatever the hard limit says. glibc leaves it undefined: there it would be
  // only a process's first limit, not a ceiling.
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, OPEN_MAX);
#endif
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) logf("descriptor limit: {}", std::strerror(errno));
}

ServerOptions serverOptions(const Settings& s) {
  ServerOptions o;
  o.hosts = std::make_shared<const HostPolicy>(machineNames(), splitHostList(s.allowHost));
  if (!s.accessToken.empty()) o.access = std::make_shared<const AccessToken>(s.accessToken);
  return o;
}

// The addresses to open on standard output, with the first one's QR code when a person is
// looking at it (a terminal) and -qr allows; the log names the first with "token=…".
void printBanner(const Settings& s, uint16_t port) {
  auto listen = parseListenAddress(s.listen);
  if (!listen) return;  // the server could not have listened on it
  const auto addresses = openAddresses(*listen, port, lanAddresses(), s.accessToken);
  std::string qr;
  if (s.qr && ::isatty(STDOUT_FILENO) == 1) {
    if (auto code = encodeQr(addresses.front().url))
      qr = drawQr(*code);
    else
      logf("{}", code.error().message);
  }
  const std::string text = bannerText(addresses, !s.accessToken.empty(), qr);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (!s.accessToken.empty())
    logf("access token required: open {} (the whole link is on standard output)",
         shownInLog(addresses.front().url, s.accessToken));
}

}  // namespace

int main(int argc, char** argv) {
  // First: -version and -h answer without starting anything.
  parseCommandLine(argc, argv);
  // Before any thread exists: SIGINT and SIGTERM go to the watcher alone.
  blockStopSignals();
  startStopWatcher();
  // A child that died leaves a pipe without a reader; the write then fails as a value.
  std::signal(SIGPIPE, SIG_IGN);

  raiseDescriptorLimit();
  const Settings& s = settings();
  if (s.udid.empty()) fatalf("--udid is required");
  resolveAccessToken();

  initPresets(s.fps, s.preset);
  findIdb();
  findSimctl();
  if (auto r = setOrientation(s.udid, 1); !r) logf("orientation reset: {}", r.error().message);
  auto [wp, hp] = devicePoints(s.udid);
  logf("device points: {}x{}", wp, hp);

  // The hub lives for the whole process; capture threads and requests hold it by reference.
  static Hub hub;
  watchHub(hub);
  startCapture(hub);
  // Codes only while someone watches /video.
  static VideoStream video(hub);
  Router router = makeRouter(hub, video, wp, hp);

  logf("vistrel streaming {} on {}", s.udid, s.listen);
  auto server = HttpServer::open(s.listen, std::move(router), serverOptions(s));
  if (!server) fatalf("{}", server.error().message);
  printBanner(s, (*server)->port());
  int threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  auto served = (*server)->run(threads);
  fatalf("{}", served ? std::string("server stopped") : served.error().message);
}
