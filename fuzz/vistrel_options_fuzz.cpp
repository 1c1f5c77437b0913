// vistrel's command-line parser: each input line is one argument. Any argument list gives options
// or an error with a message (or the -h or -version answer), never a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vistrel/run/settings.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(cur);
  auto r = parseOptions(args);
  if (!r && !r.error().help && !r.error().version && r.error().message.empty()) std::abort();
  return 0;
}
