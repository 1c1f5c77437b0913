#include "speech/stdin_watch.h"

#include <iostream>
#include <string>
#include <thread>

namespace murmelo {
namespace {

// The next line of `in` without its line feed; false at the end of input. A line longer than
// kMaxControlLine is read through to its end but comes back marked `tooLong`, so that an endless
// line costs no memory.
bool nextLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) return !line.empty() || tooLong;
    if (c == '\n') return true;
    if (line.size() < kMaxControlLine)
      line += static_cast<char>(c);
    else
      tooLong = true;
  }
}

}  // namespace

void watchLines(std::istream& in, const std::function<void(ControlWord)>& onWord,
                const std::function<void()>& onEnd) {
  std::string line;
  bool tooLong = false;
  while (nextLine(in, line, tooLong)) {
    if (tooLong) continue;
    if (ControlWord w = controlWord(line); w != ControlWord::none) onWord(w);
  }
  onEnd();
}

void watchStdin(std::function<void(ControlWord)> onWord, std::function<void()> onEnd) {
  std::thread([onWord = std::move(onWord), onEnd = std::move(onEnd)] {
    watchLines(std::cin, onWord, onEnd);
  }).detach();
}

}  // namespace murmelo
