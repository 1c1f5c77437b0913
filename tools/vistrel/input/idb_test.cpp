#include "vistrel/input/idb.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "vistrel/run/settings.h"

namespace vistrel {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

using testfiles::readFile;
using testfiles::writeFile;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A temporary folder with stand-in tools in bin/ and a stand-in home; the environment and the
// settings a test changes are put back afterwards. The process's shim decision is made without a
// mirror: DEVELOPER_DIR names a folder that needs none.
class Idb : public testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "idb-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    for (const char* n : {"PATH", "HOME", "IDB_UDID", "DEVELOPER_DIR", "XDG_CACHE_HOME"}) {
      const char* v = std::getenv(n);
      saved[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    savedSettings = settings();
    ::setenv("DEVELOPER_DIR", (dir + "/CommandLineTools").c_str(), 1);
    ::setenv("HOME", (dir + "/home").c_str(), 1);
    ::setenv("PATH", (dir + "/bin:/usr/bin:/bin").c_str(), 1);
    fs::create_directories(dir + "/bin");
    startupSettings().udid = "UDID-1";
  }
  void TearDown() override {
    for (auto& [n, v] : saved) v ? ::setenv(n.c_str(), v->c_str(), 1) : ::unsetenv(n.c_str());
    startupSettings() = savedSettings;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // An executable shell script at dir/rel.
  std::string script(const std::string& rel, const std::string& body) {
    writeFile(dir + "/" + rel, "#!/bin/sh\n" + body, 0755);
    return dir + "/" + rel;
  }
  // A stand-in idb used by the settings; it appends "<args> IDB_UDID=<value>" to dir/calls.
  void standInIdb(const std::string& body) {
    startupSettings().idb =
        script("bin/idb", "echo \"$* IDB_UDID=$IDB_UDID\" >> " + dir + "/calls\n" + body);
  }
  std::vector<std::string> calls() { return lines(readFile(dir + "/calls")); }

  std::string dir;
  std::map<std::string, std::optional<std::string>> saved;
  Settings savedSettings;
};

}  // namespace

TEST_F(Idb, ResolveFindsAGivenPathThenPathThenTheUsualPlaces) {
  const std::string home = dir + "/home";
  EXPECT_EQ(resolveIdb("/usr/bin").found, false) << "a directory is not the tool";

  const std::string python313 = script("home/Library/Python/3.13/bin/idb", "");
  const std::string python312 = script("home/Library/Python/3.12/bin/idb", "");
  IdbLookup r = resolveIdb("/usr/bin");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.path, python312) << "3.12 comes before 3.13";

  const std::string local = script("home/.local/bin/idb", "");
  EXPECT_EQ(resolveIdb("idb").path, local);

  const std::string onPath = script("bin/idb", "");
  r = resolveIdb("idb");
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.path, onPath);

  const std::string given = script("elsewhere/my-idb", "");
  r = resolveIdb(given);
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.path, given);
}

TEST_F(Idb, ResolveKeepsTheValueWhenNothingIsFound) {
  for (const std::string bin : {"idb", "/no/such/idb"}) {
    IdbLookup r = resolveIdb(bin);
    EXPECT_FALSE(r.found) << bin;
    EXPECT_EQ(r.path, bin);
  }
}

TEST_F(Idb, ResolveSearchesNoFolderWithoutAPath) {
  // An idb in the current folder is found only through a PATH that names it (an empty entry).
  script("cwd/idb", "");
  const fs::path before = fs::current_path();
  fs::current_path(dir + "/cwd");
  ::setenv("PATH", ":/nonexistent", 1);
  EXPECT_EQ(resolveIdb("idb").path, "./idb");
  ::unsetenv("PATH");
  IdbLookup unset = resolveIdb("idb");
  ::setenv("PATH", "", 1);
  IdbLookup empty = resolveIdb("idb");
  fs::current_path(before);
  EXPECT_FALSE(unset.found) << unset.path;
  EXPECT_FALSE(empty.found) << empty.path;
}

TEST(IdbEnv, ExtendsEveryPathOrAddsOne) {
  struct Case {
    std::vector<std::string> env;
    std::string home;
    std::vector<std::string> want;
  } cases[] = {
      {{"A=1"},
       "/Users/me",
       {"A=1", "PATH=/opt/homebrew/bin:/usr/local/bin:/Users/me/.local/bin:/usr/bin:/bin"}},
      {{"PATH=/usr/bin", "B=2"}, "", {"PATH=/opt/homebrew/bin:/usr/local/bin:/usr/bin", "B=2"}},
      {{"MYPATH=/x", "PATH=", "PATH=/y"},
       "/h/",
       {"MYPATH=/x", "PATH=/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:",
        "PATH=/opt/homebrew/bin:/usr/local/bin:/h/.local/bin:/y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(extendPath(c.env, c.home), c.want);
}

TEST_F(Idb, CommandNamesTheDeviceOnceWhateverWasInherited) {
  ::setenv("IDB_UDID", "INHERITED", 1);
  standInIdb("");
  IdbCommand cmd = idbCmd(std::nullopt, {"ui", "tap", "1", "2"});
  EXPECT_EQ(cmd.command.program, settings().idb);
  EXPECT_THAT(cmd.command.args, ElementsAre("ui", "tap", "1", "2"));
  ASSERT_TRUE(cmd.command.env);
  const auto& env = *cmd.command.env;
  EXPECT_EQ(
      std::count_if(env.begin(), env.end(), [](auto& e) { return e.starts_with("IDB_UDID="); }), 1);
  EXPECT_EQ(env.back(), "IDB_UDID=UDID-1");
  EXPECT_THAT(env, testing::Contains("DEVELOPER_DIR=" + dir + "/CommandLineTools"))
      << "no mirror: the caller's developer directory stays";
  EXPECT_THAT(env, testing::Contains("PATH=/opt/homebrew/bin:/usr/local/bin:" + dir +
                                     "/home/.local/bin:" + dir + "/bin:/usr/bin:/bin"));
  EXPECT_FALSE(cmd.deadline);

  IdbResult r = idbRun(std::nullopt, {"ui", "tap", "1", "2"});
  EXPECT_FALSE(r.failure);
  EXPECT_THAT(calls(), ElementsAre("ui tap 1 2 IDB_UDID=UDID-1"));
}

TEST_F(Idb, RunCollectsBothStreamsAndReportsFailures) {
  standInIdb("echo out; echo err >&2; [ \"$1\" = bad ] && exit 3; exit 0\n");
  IdbResult ok = idbRun(proc::Clock::now() + std::chrono::seconds(60), {"good"});
  EXPECT_FALSE(ok.failure);
  EXPECT_EQ(ok.output, "out\nerr\n");

  IdbResult bad = idbRun(std::nullopt, {"bad"});
  ASSERT_TRUE(bad.failure);
  EXPECT_EQ(bad.failure->message, "exit status 3");
  EXPECT_EQ(bad.output, "out\nerr\n");

  startupSettings().idb = dir + "/missing-idb";
  IdbResult missing = idbRun(std::nullopt, {"describe"});
  ASSERT_TRUE(missing.failure);
  EXPECT_THAT(missing.failure->message, HasSubstr("missing-idb"));
}

TEST_F(Idb, ReadKeepsTheOutputApartFromTheErrors) {
  standInIdb("echo '[]'; echo warning >&2; [ \"$1\" = bad ] && exit 3; exit 0\n");
  IdbResult ok = idbRead(std::nullopt, {"ui", "describe-all"});
  EXPECT_FALSE(ok.failure);
  EXPECT_EQ(ok.output, "[]\n");
  EXPECT_EQ(ok.errors, "warning\n");
  IdbResult bad = idbRead(std::nullopt, {"bad"});
  ASSERT_TRUE(bad.failure);
  EXPECT_EQ(bad.failure->message, "exit status 3");
  EXPECT_EQ(bad.errors, "warning\n");
}

TEST_F(Idb, RunKillsAtTheDeadline) {
  standInIdb("exec sleep 60\n");
  IdbResult r = idbRun(proc::Clock::now() + std::chrono::milliseconds(300), {"ui", "text", "x"});
  ASSERT_TRUE(r.failure);
  EXPECT_THAT(r.failure->message, HasSubstr("killed"));
}

TEST_F(Idb, MissingSimulatorKitWithoutAMirrorIsNotRetried) {
  standInIdb("echo 'error: SimulatorKit is required'; exit 1\n");
  IdbResult r = idbRun(std::nullopt, {"ui", "button", "HOME"});
  ASSERT_TRUE(r.failure);
  EXPECT_THAT(r.output, HasSubstr("SimulatorKit is required"));
  EXPECT_THAT(calls(), ElementsAre("ui button HOME IDB_UDID=UDID-1"));
}

// The process's mirror is decided once, so this runs in a fresh process of its own (the
// death-test machinery re-runs this binary for just this test) with an Xcode that needs one.
TEST_F(Idb, MissingSimulatorKitUnderAMirrorKillsAndRetriesOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string contents = dir + "/Xcode.app/Contents";
  fs::create_directories(contents + "/Developer/Library");
  fs::create_directories(contents + "/SharedFrameworks/SimulatorKit.framework");
  ::setenv("DEVELOPER_DIR", (contents + "/Developer").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
  // Fails the first time only, and says what it was given.
  standInIdb(
      "[ \"$1\" = kill ] && exit 0\n"
      "[ -f " +
      dir +
      "/seen ] && { echo \"second $DEVELOPER_DIR\"; exit 0; }\n"
      "touch " +
      dir + "/seen; echo 'SimulatorKit is required'; exit 1\n");
  EXPECT_EXIT(
      {
        IdbResult r = idbRun(std::nullopt, {"ui", "tap", "5", "6"});
        std::string p;
        if (r.failure) p += "failed: " + r.failure->message + "\n";
        if (r.output.find("second " + dir + "/cache/halvex/xcode-shim/") != 0)
          p += "output: " + r.output;
        auto c = calls();
        if (c != std::vector<std::string>{"ui tap 5 6 IDB_UDID=UDID-1", "kill IDB_UDID=UDID-1",
                                          "ui tap 5 6 IDB_UDID=UDID-1"}) {
          for (auto& l : c) p += "call: " + l + "\n";
        }
        std::fputs(p.c_str(), stderr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);  // the child's own folder: _Exit skips TearDown
        std::_Exit(p.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(Idb, DevicePointsReadsDescribeAndFallsBackQuietly) {
  struct Case {
    const char* output;
    std::pair<int, int> want;
  } cases[] = {
      {R"({"udid":"x","screen_dimensions":{"width":1290,"width_points":430,"height_points":932}})",
       {430, 932}},
      {R"({"screen_dimensions":{"width_points":0,"height_points":932}})", {393, 852}},
      {R"({"screen_dimensions":{"width_points":"430","height_points":932}})", {393, 852}},
      {R"({"screen_dimensions":{"width_points":430.5,"height_points":932}})", {393, 852}},
      {R"({"other":1})", {393, 852}},
      {"not json", {393, 852}},
      {"", {393, 852}},
  };
  for (const Case& c : cases) {
    writeFile(dir + "/describe.json", c.output);
    standInIdb("cat " + dir + "/describe.json\necho noise >&2\n");
    testing::internal::CaptureStderr();
    auto got = devicePoints("UDID-1");
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.want) << c.output;
    EXPECT_EQ(logged, "") << c.output;
  }
  EXPECT_EQ(calls().front(), "describe --json IDB_UDID=UDID-1");
}

TEST_F(Idb, DevicePixelsAreDescribesWidthAndHeightWhenItGivesThem) {
  struct Case {
    const char* output;
    std::optional<std::pair<int, int>> want;
  } cases[] = {
      {R"({"screen_dimensions":{"width":1179,"height":2556,"width_points":393}})",
       std::pair{1179, 2556}},
      {R"({"screen_dimensions":{"width_points":393,"height_points":852}})", std::nullopt},
      {R"({"screen_dimensions":{"width":0,"height":2556}})", std::nullopt},
      {R"({"screen_dimensions":{"width":"1179","height":2556}})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    writeFile(dir + "/describe.json", c.output);
    standInIdb("cat " + dir + "/describe.json\n");
    EXPECT_EQ(devicePixels("UDID-1"), c.want) << c.output;
  }
  standInIdb("echo '{\"screen_dimensions\":{\"width\":1179,\"height\":2556}}'; exit 1\n");
  EXPECT_EQ(devicePixels("UDID-1"), std::nullopt);
}

TEST_F(Idb, DevicePointsLogsAFailedDescribe) {
  standInIdb(
      "echo '{\"screen_dimensions\":{\"width_points\":430,\"height_points\":932}}'; exit 1\n");
  testing::internal::CaptureStderr();
  auto got = devicePoints("UDID-1");
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::make_pair(393, 852));
  EXPECT_THAT(logged, testing::MatchesRegex(
                          "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                          "idb describe failed \\(exit status 1\\); defaulting to 393x852\n"));
}

TEST_F(Idb, DeviceNameMatchesTheUdidExactly) {
  writeFile(dir + "/list.json", R"({"devices":{
    "com.apple.CoreSimulator.SimRuntime.iOS-17-5":[{"name":"iPhone 15","udid":"AAAA-1","x":1}],
    "com.apple.CoreSimulator.SimRuntime.iOS-18-2":[{"name":"iPhone 16 Pro","udid":"BBBB-2"},
                                                    {"name":"iPad","udid":"abcd-3"}]}})");
  // It runs in the server's own environment: no IDB_UDID is added.
  startupSettings().xcrun =
      script("bin/xcrun", "echo \"$*\" >> " + dir + "/xcrun-calls\n" +
                              "[ -n \"$IDB_UDID\" ] && exit 9\n" + "cat " + dir + "/list.json\n");
  ::unsetenv("IDB_UDID");
  EXPECT_EQ(deviceNameFor("BBBB-2"), "iPhone 16 Pro");
  EXPECT_EQ(deviceNameFor("AAAA-1"), "iPhone 15");
  EXPECT_EQ(deviceNameFor("ABCD-3"), "") << "letter case matters";
  EXPECT_EQ(deviceNameFor("CCCC-9"), "");
  EXPECT_EQ(lines(readFile(dir + "/xcrun-calls")).front(), "simctl list devices -j");

  startupSettings().xcrun = script("bin/xcrun2", "cat " + dir + "/list.json; exit 1\n");
  EXPECT_EQ(deviceNameFor("BBBB-2"), "") << "a failed list";
  writeFile(dir + "/list.json", "{\"devices\":");
  startupSettings().xcrun = dir + "/bin/xcrun";
  EXPECT_EQ(deviceNameFor("BBBB-2"), "") << "a list that does not parse";
}

}  // namespace vistrel
