#include "speech/process_exit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace murmelo {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `exitWithError` ends the process: checked in a child, whose standard output goes to a file.
TEST(FailDeathTest, WritesErrorThenEndAndExitsZeroOnlyForNoSpeech) {
  const std::string out = ::testing::TempDir() + "fail_out.jsonl";
  struct Case {
    const char* code;
    int status;
  } cases[] = {{"no-speech", 0}, {"failed", 1}, {"not-allowed", 1}};
  for (const auto& c : cases) {
    std::remove(out.c_str());
    EXPECT_EXIT(
        {
          std::freopen(out.c_str(), "w", stdout);
          emit({{"type", "partial"}, {"text", "hi"}});
          exitWithError(c.code, "Nothing was heard.");
        },
        ::testing::ExitedWithCode(c.status), "");
    EXPECT_EQ(readAll(out), std::string(R"({"type":"partial","text":"hi"})") + "\n" +
                                R"({"type":"error","code":")" + c.code +
                                R"(","message":"Nothing was heard."})" + "\n" +
                                R"({"type":"end"})" + "\n");
  }
  std::remove(out.c_str());
}

}  // namespace
}  // namespace murmelo
