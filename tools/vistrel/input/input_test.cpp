#include "vistrel/input/input.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vistrel/frames/orientation.h"
#include "vistrel/input/hid.h"
#include "vistrel/run/settings.h"

namespace vistrel {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Command = std::vector<std::string>;

namespace {

constexpr int kWidth = 393;
constexpr int kHeight = 852;
constexpr const char* kUdid = "INPUT-TEST-DEVICE";

fs::path makeTempDir(const char* prefix) {
  std::string tmpl = fs::path("/tmp") / (std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Live drag writes its script into the run folder, which is made once per process under TMPDIR:
// a temporary root of the test's own, removed with the folder when the process ends.
class RunFolderRoot : public testing::Environment {
 public:
  void SetUp() override {
    if (!root.empty()) return;
    root = makeTempDir("input-test-");
    ::setenv("TMPDIR", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    });
  }
  static inline fs::path root;
};

testing::Environment* const runFolderRoot = testing::AddGlobalTestEnvironment(new RunFolderRoot);

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string item; std::getline(in, item, sep);) out.push_back(item);
  return out;
}

// A stand-in idb that records each call as a "start" line with its arguments (tab-separated)
// and an "end" line when it finishes. Files in its folder change its behaviour: "slow" makes it
// take a moment, "fail" makes it print "  boom  " and exit 3, "hang" makes it never end.
constexpr const char* kIdbScript = R"(
{ printf start; for a in "$@"; do printf '\t%s' "$a"; done; echo; } >> "$d/calls"
if [ -e "$d/hang" ]; then echo $$ > "$d/pid"; exec sleep 600; fi
if [ -e "$d/slow" ]; then sleep 0.3; fi
echo end >> "$d/calls"
if [ -e "$d/fail" ]; then echo '  boom  '; exit 3; fi
)";

class StandInIdb {
 public:
  StandInIdb() : dir_(makeTempDir("idb-")) {
    fs::path script = dir_ / "idb";
    std::ofstream(script) << "#!/bin/sh\nd='" << dir_.string() << "'\n" << kIdbScript;
    fs::permissions(script, fs::perms::owner_all);
    startupSettings().idb = script.string();
    startupSettings().udid = kUdid;
  }
  ~StandInIdb() { fs::remove_all(dir_); }

  void set(const char* flag) { std::ofstream(dir_ / flag) << ""; }

  // Every recorded line, "start ..." and "end" alike.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "calls");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // The argument list of every call, in the order they started.
  std::vector<Command> commands() const {
    std::vector<Command> out;
    for (const auto& line : events()) {
      auto fields = split(line, '\t');
      if (fields.empty() || fields[0] != "start") continue;
      out.emplace_back(fields.begin() + 1, fields.end());
    }
    return out;
  }

  pid_t hungPid() const {
    pid_t pid = 0;
    std::ifstream(dir_ / "pid") >> pid;
    return pid;
  }

 private:
  fs::path dir_;
};

HttpRequest post(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest r;
  r.method = "POST";
  r.target = r.path = "/input";
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

std::string bodyOf(const Reply& r) { return r.body ? *r.body : std::string(); }

class Input : public ::testing::Test {
 protected:
  // An empty HOME: no fb-idb interpreter there, so gestures take the path without live drag.
  void SetUp() override {
    home_ = makeTempDir("home-");
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    setenv("HOME", home_.c_str(), 1);
    orientation.store(orientPortrait);
  }
  void TearDown() override {
    orientation.store(orientPortrait);
    setenv("HOME", oldHome_.c_str(), 1);
    fs::remove_all(home_);
  }

  Reply send(const std::string& body,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
    return inputHandler(hub_, kWidth, kHeight)(post(body, std::move(headers)));
  }
  // Whether the answer nudged the workers at once; such an answer nudges them once more a moment
  // later, which is awaited here so that it cannot be mistaken for the next request's nudge.
  bool nudged() {
    if (!hub_.waitNudge(std::chrono::milliseconds(0))) return false;
    EXPECT_TRUE(hub_.waitNudge(std::chrono::seconds(5))) << "no second nudge";
    return true;
  }

  fs::path home_;
  std::string oldHome_;
  StandInIdb idb_;
  Hub hub_;
};

TEST_F(Input, EachActionRunsItsIdbCommand) {
  struct Case {
    const char* body;
    int32_t orient;
    std::vector<Command> want;
  };
  const Case cases[] = {
      {R"({"action":"tap","x":0.5,"y":0.5})", orientPortrait, {{"ui", "tap", "196", "426"}}},
      {R"({"action":"tap","x":0.25,"y":0.75})", orientLandscape, {{"ui", "tap", "294", "639"}}},
      {R"({"action":"tap","x":1,"y":0})", orientPortrait, {{"ui", "tap", "393", "0"}}},
      {R"({"action":"tap","x":0.5,"y":0.5,"duration":1.5})",
       orientPortrait,
       {{"ui", "tap", "196", "426", "--duration", "1.5"}}},
      {R"({"action":"tap","x":0.5,"y":0.5,"duration":0})",
       orientPortrait,
       {{"ui", "tap", "196", "426"}}},
      {R"({"action":"tap","x":null,"y":0.5,"extra":[1,{}]})",
       orientPortrait,
       {{"ui", "tap", "0", "426"}}},
      {R"({"action":"swipe","x":0.1,"y":0.2,"x2":0.9,"y2":0.8})",
       orientPortrait,
       {{"ui", "swipe", "39", "170", "353", "681", "--duration", "0.25"}}},
      {R"({"action":"swipe","x":0.1,"y":0.2,"x2":0.9,"y2":0.8})",
       orientLandscape,
       {{"ui", "swipe", "78", "766", "314", "85", "--duration", "0.25"}}},
      {R"({"action":"text","text":"hello world"})",
       orientPortrait,
       {{"ui", "text", "hello world"}}},
      {R"({"action":"text","text":"-rf"})", orientPortrait, {{"ui", "text", "--", "-rf"}}},
      {R"({"action":"text","text":""})", orientPortrait, {}},
      {R"({"action":"button","button":"lock"})", orientPortrait, {{"ui", "button", "LOCK"}}},
      {R"({"action":"button","button":"-x"})", orientPortrait, {{"ui", "button", "--", "-X"}}},
      {R"({"action":"button"})", orientPortrait, {}},
      {R"({"action":"TAP","x":0.5,"y":0.5})", orientPortrait, {}},
      {R"({"action":"shake"})", orientPortrait, {}},
      {R"({})", orientPortrait, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    StandInIdb idb;
    orientation.store(c.orient);
    Reply r = send(c.body);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.body, nullptr);
    EXPECT_EQ(idb.commands(), c.want);
    EXPECT_TRUE(nudged());
  }
}

TEST_F(Input, RecentsPressesHomeTwiceInTurn) {
  idb_.set("slow");
  EXPECT_EQ(send(R"({"action":"button","button":"Recents"})").status, 204);
  EXPECT_THAT(idb_.events(),
              ElementsAre("start\tui\tbutton\tHOME", "end", "start\tui\tbutton\tHOME", "end"));
}

TEST_F(Input, UndecodableBodyIsBadJson) {
  const char* bodies[] = {
      "",
      R"({"action":"tap","x":"5"})",
      R"({"action":5})",
      R"({"action":"text","text":["a"]})",
      R"({"action":"tap","x":true})",
      "{not json",
      "[1]",
      "\"tap\"",
      "null",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    Reply r = send(body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(bodyOf(r), "bad json\n");
    EXPECT_FALSE(nudged());
  }
  EXPECT_TRUE(idb_.commands().empty());
}

TEST_F(Input, WordsThatCannotBeOneIdbArgumentAreRefused) {
  struct Case {
    std::string body;
    int status;
    const char* message;
  } cases[] = {
      {std::string(R"({"action":"text","text":"ab\u0000cd"})"), 400, "text contains a NUL byte\n"},
      {std::string(R"({"action":"button","button":"HO\u0000ME"})"), 400,
       "text contains a NUL byte\n"},
      {R"({"action":"text","text":")" + std::string(kMaxTextBytes + 1, 'a') + R"("})", 413,
       "text too long: 16385 bytes, at most 16384\n"},
      // Nested deeper than any message, however small the body.
      {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'), 400,
       "bad json\n"},
      {R"({"action":"tap","x":0.5,"y":0.5,"extra":)" + std::string(kMaxJsonDepth, '[') + "]}", 400,
       "bad json\n"},
      {R"({"action":"tap","x":0.5,"y":0.5,"duration":5.01})", 400,
       "duration must be 0 to 5 seconds\n"},
      {R"({"action":"tap","x":0.5,"y":0.5,"duration":-1})", 400,
       "duration must be 0 to 5 seconds\n"},
      {R"({"action":"tap","x":0.5,"y":0.5,"duration":"1"})", 400, "bad json\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    Reply r = send(c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(bodyOf(r), c.message);
    EXPECT_FALSE(nudged());
  }
  EXPECT_TRUE(idb_.commands().empty());
  // The longest text allowed still goes through, and brackets inside strings are only text.
  const std::string longest(kMaxTextBytes, 'a');
  EXPECT_EQ(send(R"({"action":"text","text":")" + longest + R"("})").status, 204);
  EXPECT_EQ(send(R"({"action":"text","text":"[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{"})").status,
            204);
  EXPECT_EQ(idb_.commands().size(), 2u);
}

TEST_F(Input, FailureLogLinesStayReadable) {
  idb_.set("fail");
  ::testing::internal::CaptureStderr();
  // "ui text " and 290 bytes end where the dash begins, two bytes before the cut: the dash is
  // left out whole rather than split.
  const std::string text = std::string(290, 'x') + "\xE2\x80\x94" + std::string(5000, 'y');
  EXPECT_EQ(send(R"({"action":"text","text":")" + text + R"("})").status, 204);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_LT(log.size(), 1000u);
  EXPECT_THAT(log, HasSubstr("idb [ui text xxx"));
  EXPECT_THAT(log, HasSubstr("x… (5003 more bytes)] failed: exit status 3 (boom)\n"));
}

TEST_F(Input, OnlyTheFirstJsonValueIsRead) {
  EXPECT_EQ(send(R"( {"action":"tap","x":0.5,"y":0.5} trailing)").status, 204);
  EXPECT_THAT(idb_.commands(), ElementsAre(Command{"ui", "tap", "196", "426"}));
}

TEST_F(Input, CrossOriginRequestsAreRefused) {
  struct Case {
    const char* origin;  // null: no Origin header
    const char* host;
    int status;
  };
  const Case cases[] = {
      {nullptr, "127.0.0.1:8100", 204},
      {"http://127.0.0.1:8100", "127.0.0.1:8100", 204},
      {"http://LocalHost:8100", "localhost:8100", 204},
      {"http://phone.lan", "phone.lan:80", 204},
      {"http://phone.lan:80", "phone.lan", 204},
      {"http://[::1]:8100", "[::1]:8100", 204},
      {"http://evil.example", "127.0.0.1:8100", 403},
      {"http://127.0.0.1:9999", "127.0.0.1:8100", 403},
      {"https://phone.lan", "phone.lan", 204},  // a TLS front end that keeps the Host
      {"https://phone.lan", "phone.lan:80", 403},
      {"null", "127.0.0.1:8100", 403},
      {"http://127.0.0.1:8100", "", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin ? c.origin : "(no Origin)");
    StandInIdb idb;
    std::vector<std::pair<std::string, std::string>> headers{{"Host", c.host}};
    if (c.origin) headers.emplace_back("Origin", c.origin);
    Reply r = send(R"({"action":"tap","x":0.5,"y":0.5})", headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(nudged(), c.status == 204);
    EXPECT_EQ(idb.commands().size(), c.status == 204 ? 1u : 0u);
    if (c.status == 403) {
      EXPECT_EQ(bodyOf(r), "cross-origin request refused\n");
    }
  }
}

// A stand-in fb-idb interpreter that appends the lines it is sent to `lines`, and an
// idb_companion on PATH: live drag is available while it is installed.
class LiveDragStandIns {
 public:
  LiveDragStandIns(const fs::path& home, const fs::path& lines) : home_(home) {
    fs::path python = home / ".local/pipx/venvs/fb-idb/bin/python";
    fs::create_directories(python.parent_path());
    std::ofstream(python) << "#!/bin/sh\nexec cat >> '" << lines.string() << "'\n";
    fs::permissions(python, fs::perms::owner_all);
    fs::path bin = home / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "idb_companion") << "#!/bin/sh\n";
    fs::permissions(bin / "idb_companion", fs::perms::owner_all);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath_).c_str(), 1);
  }
  ~LiveDragStandIns() {
    setenv("PATH", oldPath_.c_str(), 1);
    fs::remove_all(home_ / ".local");
  }

 private:
  fs::path home_;
  std::string oldPath_;
};

std::string fileText(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hostile and careless sequences of gesture events, each with what the device gets without
// live drag (idb commands) and with it (the script's lines). A move or a lift needs a press; an
// event numbered ("seq") below one taken in already is stale; a press never lifted is lifted
// after the hub's heldLift (here shortened), or, without live drag, forgotten.
TEST_F(Input, HostileGestureSequences) {
  struct Event {
    const char* action;
    double x, y;
    std::optional<int> seq = std::nullopt;
    std::chrono::milliseconds before{0};  // a pause before it
  };
  struct Case {
    const char* name;
    int32_t orient;
    std::vector<Event> events;
    std::vector<Command> idb;  // without live drag
    const char* lines;         // with it
  };
  using namespace std::chrono_literals;
  constexpr auto kLift = 300ms;  // the hub's heldLift in these cases
  const Case cases[] = {
      {"press and lift",
       orientPortrait,
       {{"down", 0.1, 0.1}, {"up", 0.9, 0.9}},
       {{"ui", "tap", "353", "766"}},
       "D 39 85\nU 353 766\n"},
      {"drag",
       orientPortrait,
       {{"down", 0.1, 0.1}, {"move", 0.5, 0.5}, {"up", 0.1, 0.12}},
       {{"ui", "swipe", "39", "85", "39", "102", "--duration", "0.25"}},
       "D 39 85\nM 196 426\nU 39 102\n"},
      {"landscape",
       orientLandscape,
       {{"down", 0.5, 0.5}, {"move", 0, 0}, {"up", 0.25, 0.75}},
       {{"ui", "swipe", "196", "426", "294", "639", "--duration", "0.25"}},
       "D 196 426\nM 0 852\nU 294 639\n"},
      {"a new press forgets the move",
       orientPortrait,
       {{"down", 0.1, 0.1}, {"move", 0.3, 0.3}, {"down", 0.5, 0.5}, {"up", 0.5, 0.5}},
       {{"ui", "tap", "196", "426"}},
       "D 39 85\nM 117 255\nD 196 426\nU 196 426\n"},
      {"a move and a lift without a press",
       orientPortrait,
       {{"move", 0.5, 0.5}, {"up", 0.9, 0.9}},
       {},
       ""},
      {"a second lift",
       orientPortrait,
       {{"down", 0.1, 0.1}, {"move", 0.3, 0.3}, {"up", 0.1, 0.12}, {"up", 0.2, 0.2}},
       {{"ui", "swipe", "39", "85", "39", "102", "--duration", "0.25"}},
       "D 39 85\nM 117 255\nU 39 102\n"},
      // The move sent before the lift, delivered after it, would end the drag at the move.
      {"a move after its lift",
       orientPortrait,
       {{"down", 0.1, 0.1, 1}, {"up", 0.9, 0.9, 3}, {"move", 0.5, 0.5, 2}},
       {{"ui", "tap", "353", "766"}},
       "D 39 85\nU 353 766\n"},
      // The lift delivered first: the press after it must not leave the finger held.
      {"a lift before its press",
       orientPortrait,
       {{"up", 0.5, 0.5, 2}, {"down", 0.5, 0.5, 1}, {"move", 0.6, 0.6, {}, 2 * kLift}},
       {},
       ""},
      {"a press that is never lifted",
       orientPortrait,
       {{"down", 0.2, 0.2}, {"move", 0.3, 0.3, {}, 50ms}, {"up", 0.4, 0.4, {}, 3 * kLift}},
       {},
       "D 78 170\nM 117 255\nU 117 255\n"},
  };
  for (bool live : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (live ? ", live drag" : ", without live drag"));
      const fs::path lines = home_ / "hid-lines";
      fs::remove(lines);
      std::optional<LiveDragStandIns> standIns;
      if (live) standIns.emplace(home_, lines);
      ASSERT_EQ(hidAvailable(), live);
      StandInIdb idb;
      Hub hub;
      hub.heldLift = kLift;
      orientation.store(c.orient);
      auto handler = inputHandler(hub, kWidth, kHeight);
      for (const auto& e : c.events) {
        std::this_thread::sleep_for(e.before);
        auto body = e.seq ? fmt::format(R"({{"action":"{}","x":{},"y":{},"seq":{}}})", e.action,
                                        e.x, e.y, *e.seq)
                          : fmt::format(R"({{"action":"{}","x":{},"y":{}}})", e.action, e.x, e.y);
        EXPECT_EQ(handler(post(body)).status, 204);
      }
      // The script's input ends, and once it has written every line it was given, it exits.
      {
        std::lock_guard lock(hub.hidMu);
        hub.hidIn.reset();
        if (hub.hidCmd) (void)hub.hidCmd->wait();
        hub.hidCmd.reset();
      }
      EXPECT_EQ(idb.commands(), live ? std::vector<Command>{} : c.idb);
      if (live) {
        EXPECT_EQ(fileText(lines), c.lines);
      }
    }
  }
}

TEST_F(Input, GestureEventsTakeANumberThatIsANumber) {
  auto m = decodeInputMsg(R"({"action":"move","x":0.5,"y":0.5,"seq":1700000000123})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->seq, 1700000000123.0);
  EXPECT_EQ(decodeInputMsg(R"({"action":"move","seq":null})")->seq, std::nullopt);
  EXPECT_EQ(decodeInputMsg(R"({"action":"move"})")->seq, std::nullopt);
  EXPECT_EQ(send(R"({"action":"move","seq":"7"})").status, 400);
}

TEST_F(Input, FailedIdbIsLoggedAndStillAnswered) {
  idb_.set("fail");
  ::testing::internal::CaptureStderr();
  Reply r = send(R"({"action":"tap","x":0.5,"y":0.5})");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(nudged());
  EXPECT_THAT(log, HasSubstr("idb [ui tap 196 426] failed: "));
  EXPECT_THAT(log, HasSubstr(" (boom)\n"));
}

TEST_F(Input, HungIdbIsKilledAtTheDeadline) {
  idb_.set("hang");
  ::testing::internal::CaptureStderr();
  auto reply =
      std::async(std::launch::async, [&] { return send(R"({"action":"text","text":"hi"})"); });
  // The run step's own 10-second deadline must end the request. When it does not, the stand-in
  // is killed here so that the test fails now instead of at the unit test's timeout.
  const bool onTime = reply.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  while (reply.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (pid_t pid = idb_.hungPid(); pid > 0) kill(pid, SIGKILL);
  }
  Reply r = reply.get();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(onTime) << "the request outlived its 10-second deadline";
  EXPECT_EQ(r.status, 204);
  EXPECT_THAT(log, HasSubstr("idb [ui text hi] failed: "));
  pid_t pid = idb_.hungPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), -1) << "the stand-in is still running";
  EXPECT_EQ(errno, ESRCH);
}

// A temporary HOME holding one booted stand-in device (see rotate_linux.cpp).
class BootedDevice {
 public:
  BootedDevice() : home_(makeTempDir("in-")) {
    if (const char* h = std::getenv("HOME")) oldHome_ = h;
    setenv("HOME", home_.c_str(), 1);
    fs::path dev = home_ / "Library/Developer/CoreSimulator/Devices" / kUdid;
    fs::create_directories(dev);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (dev / "PurpleWorkspacePort").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    sock_ = proc::Fd(socket(AF_UNIX, SOCK_DGRAM, 0));
    fcntl(sock_.get(), F_SETFD, FD_CLOEXEC);
    if (bind(sock_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
  }
  ~BootedDevice() {
    setenv("HOME", oldHome_.c_str(), 1);
    fs::remove_all(home_);
  }

  // The orientation word (offset 76) of every message received so far.
  std::vector<uint32_t> received() {
    std::vector<uint32_t> out;
    unsigned char buf[256];
    while (recv(sock_.get(), buf, sizeof buf, MSG_DONTWAIT) == 108) {
      uint32_t o;
      std::memcpy(&o, buf + 76, sizeof o);
      out.push_back(o);
    }
    return out;
  }

 private:
  fs::path home_;
  std::string oldHome_;
  proc::Fd sock_;
};

TEST_F(Input, RotateTogglesTheDeviceAndTheState) {
  BootedDevice dev;
  EXPECT_EQ(send(R"({"action":"rotate"})").status, 204);
  EXPECT_TRUE(landscape());
  EXPECT_TRUE(nudged());
  EXPECT_EQ(send(R"({"action":"rotate"})").status, 204);
  EXPECT_FALSE(landscape());
  EXPECT_THAT(dev.received(), ElementsAre(4u, 1u));
  EXPECT_TRUE(idb_.commands().empty());
}

TEST_F(Input, FailedRotateIs500AndKeepsTheState) {
  BootedDevice dev;
  startupSettings().udid = "NO-SUCH-DEVICE";
  ::testing::internal::CaptureStderr();
  Reply r = send(R"({"action":"rotate"})");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(bodyOf(r), "rotate failed (step -4)\n");
  EXPECT_THAT(log, HasSubstr("rotate: rotate failed (step -4)\n"));
  EXPECT_THAT(dev.received(), ElementsAre());
  EXPECT_FALSE(landscape());
  EXPECT_FALSE(nudged());
}

}  // namespace

}  // namespace vistrel
