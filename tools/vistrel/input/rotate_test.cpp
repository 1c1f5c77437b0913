#include "scoped_env.h"
#include "vistrel/input/rotate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>


namespace vistrel {

namespace fs = std::filesystem;

namespace {

uint32_t wordAt(const OrientationMessage& m, std::size_t offset) {
  uint32_t v;
  std::memcpy(&v, m.data() + offset, sizeof v);
  return v;
}

// The words a correct message carries, by offset; every other byte must be 0.
void expectMessage(const OrientationMessage& m, uint32_t port, int32_t o) {
  const std::vector<std::pair<std::size_t, uint32_t>> words = {
      {0, 0x13}, {4, 108}, {8, port}, {20, 123}, {24, 0x00020032}, {72, 4},
      {76, static_cast<uint32_t>(o)}};
  OrientationMessage rest = m;
  for (auto [offset, value] : words) {
    EXPECT_EQ(wordAt(m, offset), value) << "word at offset " << offset;
    std::memset(rest.data() + offset, 0, 4);
  }
  EXPECT_EQ(rest, OrientationMessage{}) << "bytes outside the listed words must be 0";
}

TEST(OrientationMessage, CarriesHeaderBodyAndCode) {
  expectMessage(orientationMessage(0xA1B2C3D4, 4), 0xA1B2C3D4, 4);
  expectMessage(orientationMessage(7, 1), 7, 1);
  // Any code passes through as it is.
  expectMessage(orientationMessage(7, -3), 7, -3);
}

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
