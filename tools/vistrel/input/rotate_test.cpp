#include "vistrel/input/rotate.h"
#include "scoped_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vistrel {

namespace fs = std::filesystem;

namespace {

fs::path makeTempDir(const char* prefix) {
  std::string tmpl = fs::path("/tmp") / (std::string(prefix) + "XXXXXX");
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void writeScript(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(path, fs::perms::owner_all);
}

TEST(DeveloperDir, TrimsOutputOrFallsBack) {
  const std::string fallback = "/Applications/Xcode.app/Contents/Developer";
  struct Case {
    const char* name;
    const char* script;  // null: no xcode-select at all
    std::string want;
  };
  const Case cases[] = {
      {"prints a folder", "printf '  /X/Developer \\n'", "/X/Developer"},
      {"fails", "echo /X/Developer; exit 1", fallback},
      {"prints nothing", "printf ' \\n'", fallback},
      {"missing", nullptr, fallback},
  };
  for (const auto& c : cases) {
    fs::path bin = makeTempDir("devdir-");
    if (c.script) writeScript(bin / "xcode-select", c.script);
    {
      ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
      EXPECT_EQ(developerDir(), c.want) << c.name;
    }
    fs::remove_all(bin);
  }
}

}  // namespace

}  // namespace vistrel
