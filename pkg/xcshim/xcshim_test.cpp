#include "xcshim/xcshim.h"
#include "test_files.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "xcshim/path.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using testfiles::readFile;
using testfiles::writeFile;

constexpr uid_t kOtherUid = 12345;

std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

std::string linkTarget(const std::string& path) { return fs::read_symlink(path).string(); }

// A temporary folder, owned by the test and removed with everything in it.
struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "xcshim-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// The modification time of every stand-in version.plist, and the same time as it appears in the
// text a mirror's key is made of: seconds and nanoseconds as one number.
constexpr struct timespec kPlistTime = {1600000000, 1};
constexpr const char* kPlistTimeText = "1600000000000000001";

// A stand-in Xcode installation under `base`. Entries named SimulatorKit.framework sit in
// Contents and Developer too, where the mirror must not link them.
struct Xcode {
  std::string contents, dev, shared;
  Xcode(const std::string& base, bool privateKit) {
    contents = base + "/Xcode.app/Contents";
    dev = contents + "/Developer";
    shared = contents + "/SharedFrameworks/SimulatorKit.framework";
    for (const char* d :
         {"/Developer/usr/bin", "/Developer/Platforms", "/Developer/SimulatorKit.framework",
          "/Developer/Library/Xcode", "/Developer/Library/PrivateFrameworks/A.framework",
          "/SharedFrameworks/SimulatorKit.framework", "/SimulatorKit.framework", "/MacOS"}) {
      fs::create_directories(contents + d);
    }
    if (privateKit)
      fs::create_directories(dev + "/Library/PrivateFrameworks/SimulatorKit.framework");
    writeFile(contents + "/version.plist", "<plist/>");
    writeFile(contents + "/Info.plist", "<plist/>");
    const struct timespec times[2] = {{0, UTIME_OMIT}, kPlistTime};
    ::utimensat(AT_FDCWD, (contents + "/version.plist").c_str(), times, 0);
  }
};

// The key of the mirror of a stand-in installation: its Contents path followed by the stamp.
std::string expectedKey(const std::string& contents) {
  return xcshim::keyFor(contents + kPlistTimeText);
}

class EnvGuard {
 public:
  explicit EnvGuard(std::vector<std::string> names) {
    for (auto& n : names) {
      const char* v = std::getenv(n.c_str());
      saved_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~EnvGuard() {
    for (auto& [n, v] : saved_) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace

TEST(Path, CleansAndSplitsLexically) {
  struct Case {
    const char* in;
    const char* clean;
    const char* dir;
    const char* base;
  } cases[] = {
      {"", ".", ".", "."},
      {"/", "/", "/", "/"},
      {"/Applications/Xcode.app/Contents/Developer/", "/Applications/Xcode.app/Contents/Developer",
       "/Applications/Xcode.app/Contents/Developer", "Developer"},
      {"/Applications/Xcode.app/Contents/Developer", "/Applications/Xcode.app/Contents/Developer",
       "/Applications/Xcode.app/Contents", "Developer"},
      {"a//b/./c/..", "a/b", "a/b/c", ".."},
      {"../../x", "../../x", "../..", "x"},
      {"/../a/./", "/a", "/a", "."},
      {"a/..", ".", "a", ".."},
      {"x", "x", ".", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xcshim::cleanPath(c.in), c.clean) << c.in;
    EXPECT_EQ(xcshim::dirName(c.in), c.dir) << c.in;
    EXPECT_EQ(xcshim::baseName(c.in), c.base) << c.in;
  }
  EXPECT_EQ(xcshim::joinPath({"/a/", "", "b//c"}), "/a/b/c");
  EXPECT_EQ(xcshim::joinPath({"", ""}), "");
}

TEST(Key, IsTwelveHexDigitsOfSha256) {
  // SHA-256("abc") begins ba7816bf8f01.
  EXPECT_EQ(xcshim::keyFor("abc"), "ba7816bf8f01");
}

TEST(Build, NeedsNoMirrorWherePrivateFrameworksHasTheKit) {
  TempDir t;
  Xcode x(t.path, true);
  auto r = xcshim::Build(x.dev, t / "cache/root");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, "");
  EXPECT_FALSE(fs::exists(t / "cache"));
}

TEST(Build, MakesNoMirrorOutsideAnXcodeContentsDeveloper) {
  TempDir t;
  Xcode x(t.path, false);
  fs::create_directories(t / "CommandLineTools/Library/PrivateFrameworks");
  fs::create_directories(t / "Other/Developer");
  fs::create_directories(t / "Other/SharedFrameworks/SimulatorKit.framework");
  fs::create_directories(t / "Bare/Contents/Developer");
  for (const std::string& dev : {t / "CommandLineTools", t / "Other/Developer",
                                 t / "Bare/Contents/Developer", x.contents + "/MacOS"}) {
    auto r = xcshim::Build(dev, t / "cache/root");
    ASSERT_TRUE(r) << dev << ": " << r.error().message;
    EXPECT_EQ(*r, "") << dev;
  }
  EXPECT_FALSE(fs::exists(t / "cache"));
}

TEST(Build, MirrorsTheInstallationWithTheKitWhereIdbLooks) {
  TempDir t;
  Xcode x(t.path, false);
  const std::string root = t / "cache/halvex/xcode-shim";
  auto r = xcshim::Build(x.dev, root);
  ASSERT_TRUE(r) << r.error().message;
  const std::string dir = root + "/" + expectedKey(x.contents);
  const std::string c = dir + "/Xcode.app/Contents";
  EXPECT_EQ(*r, c + "/Developer");
  EXPECT_EQ(entries(root), std::set<std::string>{expectedKey(x.contents)}) << "build folder left";

  using S = std::set<std::string>;
  EXPECT_EQ(entries(c),
            (S{"Developer", "Info.plist", "MacOS", "SharedFrameworks", "version.plist"}));
  EXPECT_EQ(entries(c + "/Developer"), (S{"Library", "Platforms", "usr"}));
  EXPECT_EQ(entries(c + "/Developer/Library"), (S{"PrivateFrameworks", "Xcode"}));
  EXPECT_EQ(entries(c + "/Developer/Library/PrivateFrameworks"),
            (S{"A.framework", "SimulatorKit.framework"}));

  EXPECT_EQ(linkTarget(c + "/Info.plist"), x.contents + "/Info.plist");
  EXPECT_EQ(linkTarget(c + "/Developer/usr"), x.dev + "/usr");
  EXPECT_EQ(linkTarget(c + "/Developer/Library/Xcode"), x.dev + "/Library/Xcode");
  EXPECT_EQ(linkTarget(c + "/Developer/Library/PrivateFrameworks/A.framework"),
            x.dev + "/Library/PrivateFrameworks/A.framework");
  EXPECT_EQ(linkTarget(c + "/Developer/Library/PrivateFrameworks/SimulatorKit.framework"),
            x.shared);
  for (const std::string& d :
       {dir, dir + "/Xcode.app", c, c + "/Developer", c + "/Developer/Library",
        c + "/Developer/Library/PrivateFrameworks"}) {
    EXPECT_FALSE(fs::is_symlink(d)) << d;
    EXPECT_EQ(fs::status(d).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec)
        << d;
  }
}

TEST(Build, TrailingSeparatorNamesTheSameMirror) {
  TempDir t;
  Xcode x(t.path, false);
  auto plain = xcshim::Build(x.dev, t / "root");
  auto slashed = xcshim::Build(x.dev + "/", t / "root");
  auto dotted = xcshim::Build(x.contents + "/./Developer//", t / "root");
  ASSERT_TRUE(plain && slashed && dotted);
  EXPECT_NE(*plain, "");
  EXPECT_EQ(*slashed, *plain);
  EXPECT_EQ(*dotted, *plain);
  EXPECT_EQ(entries(t / "root").size(), 1u);
}

TEST(Build, SecondRunReusesTheFinishedTree) {
  TempDir t;
  Xcode x(t.path, false);
  auto first = xcshim::Build(x.dev, t / "root");
  ASSERT_TRUE(first) << first.error().message;
  const std::string dir = t / ("root/" + expectedKey(x.contents));
  struct stat before{}, after{};
  ASSERT_EQ(::stat(dir.c_str(), &before), 0);
  auto second = xcshim::Build(x.dev, t / "root");
  ASSERT_TRUE(second) << second.error().message;
  ASSERT_EQ(::stat(dir.c_str(), &after), 0);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(entries(t / "root").size(), 1u);
}

TEST(Build, ChangedVersionPlistGivesANewTree) {
  TempDir t;
  Xcode x(t.path, false);
  auto first = xcshim::Build(x.dev, t / "root");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (x.contents + "/version.plist").c_str(), times, 0), 0);
  auto second = xcshim::Build(x.dev, t / "root");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*second, *first);
  EXPECT_EQ(*second, t / ("root/" + xcshim::keyFor(x.contents + "1700000000123456789") +
                          "/Xcode.app/Contents/Developer"));
  fs::remove(x.contents + "/version.plist");
  auto third = xcshim::Build(x.dev, t / "root");
  ASSERT_TRUE(third);
  EXPECT_EQ(*third, t / ("root/" + xcshim::keyFor(x.contents) + "/Xcode.app/Contents/Developer"));
}

TEST(Build, ProcessesBuildingOneKeyAtOnceAllGetTheFinishedTree) {
  TempDir t;
  Xcode x(t.path, false);
  const std::string root = t / "root";
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> kids;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)::read(gate[0], &c, 1);  // all start together when the gate closes
      auto r = xcshim::Build(x.dev, root);
      if (r) std::ofstream(t / ("out-" + std::to_string(i))) << *r;
      std::_Exit(r ? 0 : 1);
    }
    kids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string want = root + "/" + expectedKey(x.contents) + "/Xcode.app/Contents/Developer";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(readFile(t / ("out-" + std::to_string(i))), want);
  EXPECT_TRUE(fs::exists(want + "/Library/PrivateFrameworks/SimulatorKit.framework"));
  EXPECT_EQ(entries(root), std::set<std::string>{expectedKey(x.contents)}) << "build folder left";
}

// A root (or the folder holding it) that another user could write to or owns is not believed:
// a tree planted there first would otherwise become idb's developer directory.
TEST(Build, RefusesARootOthersCanWriteOrOwn) {
  struct Case {
    const char* name;
    const char* target;  // relative to the temporary folder
    mode_t mode;
    bool foreign;  // handed to another user (only root can do that)
  } cases[] = {
      {"group-writable root", "c/halvex/xcode-shim", 0775, false},
      {"world-writable root", "c/halvex/xcode-shim", 0757, false},
      {"root of another user", "c/halvex/xcode-shim", 0755, true},
      {"world-writable parent", "c/halvex", 0777, false},
      {"parent of another user", "c/halvex", 0755, true},
  };
  for (const Case& c : cases) {
    if (c.foreign && ::geteuid() != 0) continue;
    TempDir t;
    Xcode x(t.path, false);
    const std::string root = t / "c/halvex/xcode-shim";
    auto built = xcshim::Build(x.dev, root);  // a finished tree is in place...
    ASSERT_TRUE(built) << c.name;
    ASSERT_EQ(::chmod((t / c.target).c_str(), c.mode), 0);  // ...but the folder is not ours alone
    if (c.foreign) {
      ASSERT_EQ(::chown((t / c.target).c_str(), kOtherUid, kOtherUid), 0);
    }
    auto r = xcshim::Build(x.dev, root);
    EXPECT_FALSE(r) << c.name << " gave " << r.value_or("");
  }
}

TEST(Build, ReplacesAMirrorOthersCanWriteOrOwn) {
  for (auto [mode, foreign] : {std::pair<mode_t, bool>{0755, true}, {0777, false}, {0775, false}}) {
    if (foreign && ::geteuid() != 0) continue;
    TempDir t;
    Xcode x(t.path, false);
    const std::string dir = t / ("root/" + expectedKey(x.contents));
    const std::string planted = dir + "/Xcode.app/Contents/Developer";
    fs::create_directories(t / "root");
    ::chmod((t / "root").c_str(), 0755);
    fs::create_directories(planted + "/Library/PrivateFrameworks/SimulatorKit.framework");
    writeFile(planted + "/planted", "");
    ASSERT_EQ(::chmod(dir.c_str(), mode), 0);
    if (foreign) {
      ASSERT_EQ(::chown(dir.c_str(), kOtherUid, kOtherUid), 0);
    }

    auto r = xcshim::Build(x.dev, t / "root");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, planted);
    EXPECT_FALSE(fs::exists(planted + "/planted")) << "the planted tree was used";
    struct stat st{};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_EQ(linkTarget(planted + "/Library/PrivateFrameworks/SimulatorKit.framework"), x.shared);
  }
}

TEST(LinkAll, MissingSourceLeavesAnEmptyDestination) {
  TempDir t;
  auto r = xcshim::linkAll(t / "nope", t / "a/b", "");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_THAT(entries(t / "a/b"), IsEmpty());
}

TEST(LinkAll, ReportsTheFailedLinkAndAnUnreadableSource) {
  TempDir t;
  writeFile(t / "src/x", "");
  writeFile(t / "dst/x", "");
  auto clash = xcshim::linkAll(t / "src", t / "dst", "");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().message, "symlink " + t / "src/x" + " " + t / "dst/x" + ": File exists");

  writeFile(t / "file", "");
  EXPECT_FALSE(xcshim::linkAll(t / "file", t / "dst2", ""));
}

TEST(Exists, FollowsSymbolicLinks) {
  TempDir t;
  fs::create_symlink(t / "missing", t / "dangling");
  fs::create_symlink(t.path, t / "good");
  EXPECT_FALSE(xcshim::exists(t / "dangling"));
  EXPECT_TRUE(xcshim::exists(t / "good"));
}

TEST(Env, ReplacesEveryDeveloperDirWithTheMirror) {
  EXPECT_THAT(
      xcshim::withDeveloperDir({"A=1", "DEVELOPER_DIR=/x", "B=2", "DEVELOPER_DIR=/y"}, "/m"),
      ElementsAre("A=1", "B=2", "DEVELOPER_DIR=/m"));
  EXPECT_THAT(xcshim::withDeveloperDir({"A=1", "DEVELOPER_DIR=/x"}, ""),
              ElementsAre("A=1", "DEVELOPER_DIR=/x"));
  EXPECT_TRUE(xcshim::MissingSimulatorKit("error: SimulatorKit is required for HID"));
  EXPECT_FALSE(xcshim::MissingSimulatorKit("SimulatorKit missing"));
}

// Stand-in xcode-select, pgrep, ps and idb in a folder put first in PATH. pgrep prints the file
// "pids"; ps prints "ps-<pid>" or fails when there is none; idb records its arguments and the
// DEVELOPER_DIR entries of its environment. Every call is appended to "calls".
class Tools : public testing::Test {
 protected:
  void SetUp() override {
    const std::string calls = t / "calls";
    script("pgrep",
           "echo \"pgrep $*\" >> " + calls + "\ncat " + t / "pids" + " 2>/dev/null\nexit 1\n");
    script("ps", "echo \"ps $*\" >> " + calls + "\nf=" + t / "ps-" +
                     "$5\n[ -f \"$f\" ] || exit 1\ncat \"$f\"\n");
    script("idb",
           "echo \"idb $* $(env | grep '^DEVELOPER_DIR=' | tr '\\n' ' ')\" >> " + calls + "\n");
    ::setenv("PATH", (t / "bin:" + std::string(std::getenv("PATH"))).c_str(), 1);
  }
  void script(const std::string& name, const std::string& body) {
    writeFile(t / ("bin/" + name), "#!/bin/sh\n" + body, 0755);
  }
  std::vector<std::string> calls() {
    std::vector<std::string> lines;
    std::istringstream in(readFile(t / "calls"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  TempDir t;
  EnvGuard env{{"PATH", "DEVELOPER_DIR", "XDG_CACHE_HOME", "HOME"}};
};

TEST_F(Tools, StaleCompanionsAreKilledOnceUnderTheMirror) {
  writeFile(t / "pids", "101\n202\n");
  writeFile(t / "ps-101",
            "idb_companion --udid X PATH=/usr/bin DEVELOPER_DIR=/Applications/Xcode.app\n");
  writeFile(t / "ps-202", "idb_companion --udid Y PATH=/usr/bin\n");
  ::setenv("DEVELOPER_DIR", "/inherited", 1);
  xcshim::restartStale(t / "bin/idb", "/m/Developer");
  EXPECT_THAT(calls(), ElementsAre("pgrep -x idb_companion", "ps -Eww -o command= -p 101",
                                   "idb kill DEVELOPER_DIR=/m/Developer "));
}

TEST_F(Tools, FreshMissingOrUnknownCompanionsAreLeftAlone) {
  struct Case {
    const char* name;
    const char* pids;
    const char* ps;  // for pid 7; none: ps fails
  } cases[] = {
      {"fresh", "7\n", "idb_companion HOME=/h DEVELOPER_DIR=/m/Developer X=1"},
      {"none running", "", nullptr},
      {"ps fails", "7\n", nullptr},
  };
  for (const Case& c : cases) {
    fs::remove(t / "calls");
    fs::remove(t / "ps-7");
    writeFile(t / "pids", c.pids);
    if (c.ps) writeFile(t / "ps-7", c.ps);
    xcshim::restartStale(t / "bin/idb", "/m/Developer");
    for (const std::string& call : calls()) EXPECT_FALSE(call.starts_with("idb")) << c.name;
  }
  fs::remove(t / "calls");
  writeFile(t / "pids", "7\n");
  xcshim::restartStale(t / "bin/idb", "");
  xcshim::restartStale("", "/m/Developer");
  EXPECT_THAT(calls(), IsEmpty()) << "nothing runs without a mirror or an idb";
}

TEST_F(Tools, DeveloperDirComesFromTheEnvironmentElseXcodeSelect) {
  Xcode x(t / "xc", false);
  ::setenv("XDG_CACHE_HOME", (t / "cache").c_str(), 1);
  const std::string mirror =
      t / ("cache/halvex/xcode-shim/" + expectedKey(x.contents) + "/Xcode.app/Contents/Developer");

  ::setenv("DEVELOPER_DIR", (x.dev + "/").c_str(), 1);
  EXPECT_EQ(xcshim::computeDeveloperDir(), mirror);

  ::unsetenv("DEVELOPER_DIR");
  script("xcode-select", "[ \"$1\" = -p ] && printf '  %s\\n\\n' " + x.dev + "\n");
  EXPECT_EQ(xcshim::computeDeveloperDir(), mirror);

  ::setenv("DEVELOPER_DIR", "", 1);
  script("xcode-select", "echo " + x.dev + "; exit 1\n");
  EXPECT_EQ(xcshim::computeDeveloperDir(), "") << "a failing xcode-select means no mirror";
}

TEST_F(Tools, CacheRootFollowsTheUserCacheDirectory) {
  ::setenv("XDG_CACHE_HOME", "/xdg", 1);
  EXPECT_EQ(xcshim::cacheRoot(), "/xdg/halvex/xcode-shim");
  ::setenv("XDG_CACHE_HOME", "", 1);
  ::setenv("HOME", "/home/u/", 1);
  EXPECT_EQ(xcshim::cacheRoot(), "/home/u/.cache/halvex/xcode-shim");
  EnvGuard tmp{{"TMPDIR"}};
  ::unsetenv("HOME");
  ::setenv("TMPDIR", "/var/tmp/", 1);
  EXPECT_EQ(xcshim::cacheRoot(), "/var/tmp/halvex/xcode-shim");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(xcshim::cacheRoot(), "/tmp/halvex/xcode-shim");
}

// DeveloperDir and RestartStaleCompanions decide once per process, so these run in a fresh
// process of their own (the death-test machinery re-runs this binary for just this test).
class OncePerProcess : public Tools {
 protected:
  void SetUp() override {
    Tools::SetUp();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  // Runs the checks in the child; their failures come back on its standard error. The child's
  // own folder is removed here, as _Exit runs no destructor.
  template <class F>
  void inChild(F checks) {
    std::string problems = checks();
    std::fputs(problems.c_str(), stderr);
    std::error_code ignored;
    fs::remove_all(t.path, ignored);
    std::_Exit(problems.empty() ? 0 : 1);
  }
};

TEST_F(OncePerProcess, MirrorIsDecidedOnceAndNamedInEnvAndKilledUnderOnce) {
  EXPECT_EXIT(
      inChild([&] {
        Xcode x(t / "xc", false);
        ::setenv("XDG_CACHE_HOME", (t / "cache").c_str(), 1);
        ::setenv("DEVELOPER_DIR", x.dev.c_str(), 1);
        writeFile(t / "pids", "55\n");
        writeFile(t / "ps-55", "idb_companion PATH=/usr/bin");
        std::string p;
        const std::string d = xcshim::DeveloperDir();
        if (d.find("/cache/halvex/xcode-shim/") == std::string::npos) p += "no mirror: " + d + "\n";
        ::setenv("DEVELOPER_DIR", "/elsewhere/Contents/Developer", 1);
        if (xcshim::DeveloperDir() != d) p += "decided twice\n";
        auto got =
            xcshim::Env(std::vector<std::string>{"DEVELOPER_DIR=/a", "A=1", "DEVELOPER_DIR=/b"});
        if (got != std::vector<std::string>{"A=1", "DEVELOPER_DIR=" + d}) p += "Env wrong\n";
        xcshim::RestartStaleCompanions(t / "bin/idb");
        xcshim::RestartStaleCompanions(t / "bin/idb");
        auto c = calls();
        std::vector<std::string> want = {"pgrep -x idb_companion", "ps -Eww -o command= -p 55",
                                         "idb kill DEVELOPER_DIR=" + d + " "};
        if (c != want) {
          p += "calls:\n";
          for (auto& l : c) p += l + "\n";
        }
        return p;
      }),
      testing::ExitedWithCode(0), "");
}

TEST_F(OncePerProcess, NoMirrorLeavesEnvAloneAndKillsNothing) {
  EXPECT_EXIT(inChild([&] {
                Xcode x(t / "xc", true);
                ::setenv("XDG_CACHE_HOME", (t / "cache").c_str(), 1);
                ::setenv("DEVELOPER_DIR", x.dev.c_str(), 1);
                writeFile(t / "pids", "55\n");
                std::string p;
                if (!xcshim::DeveloperDir().empty()) p += "unexpected mirror\n";
                std::vector<std::string> in = {"DEVELOPER_DIR=/a", "A=1"};
                if (xcshim::Env(in) != in) p += "Env changed its input\n";
                xcshim::RestartStaleCompanions(t / "bin/idb");
                if (!calls().empty()) p += "ran " + calls().front() + "\n";
                return p;
              }),
              testing::ExitedWithCode(0), "");
}
