#include "speech/stdin_watch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace murmelo {
namespace {

TEST(StdinWatch, HandsOnControlWordsInOrderThenTheEndOnce) {
  // The last line has no line end: it still counts, and the end follows it.
  std::istringstream in("Stop\n stop\t\r\nhello\n\nabort\n\u2003stop");
  std::vector<std::string> seen;
  watchLines(
      in, [&](ControlWord w) { seen.push_back(w == ControlWord::stop ? "stop" : "abort"); },
      [&] { seen.push_back("end"); });
  EXPECT_EQ(seen, (std::vector<std::string>{"stop", "abort", "stop", "end"}));
}

TEST(StdinWatch, ALineLongerThanTheLimitIsReadThroughAndIgnored) {
  // Trimmed, each long line would be a control word; only the one within the limit counts.
  const std::string pad(kMaxControlLine, ' ');
  std::istringstream in("stop" + pad + "\n" + pad + "abort\nabort" + pad.substr(5) + "\nstop" +
                        pad);
  std::vector<std::string> seen;
  watchLines(
      in, [&](ControlWord w) { seen.push_back(w == ControlWord::stop ? "stop" : "abort"); },
      [&] { seen.push_back("end"); });
  EXPECT_EQ(seen, (std::vector<std::string>{"abort", "end"}));
}

}  // namespace
}  // namespace murmelo
