#include "stdin_watch.h"

#include <iostream>
#include <string>
#include <thread>

void watchLines(std::istream& in, const std::function<void(ControlWord)>& onWord,
                const std::function<void()>& onEnd) {
  std::string line;
  while (std::getline(in, line))
    if (ControlWord w = controlWord(line); w != ControlWord::none) onWord(w);
  onEnd();
}

void watchStdin(std::function<void(ControlWord)> onWord, std::function<void()> onEnd) {
  std::thread([onWord = std::move(onWord), onEnd = std::move(onEnd)] {
    watchLines(std::cin, onWord, onEnd);
  }).detach();
}
