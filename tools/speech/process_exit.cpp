#include "speech/process_exit.h"

#include <cstdlib>

#include "speech/exit_status.h"

namespace murmelo {

void exitAfter(std::initializer_list<Event> last, int status) {
  events().emitLast(last);
  std::_Exit(status);
}

void emitAndExit(const Event& event, int status) { exitAfter({event}, status); }

void exitWithError(std::string_view code, std::string_view message) {
  int status = code == "no-speech" ? exitOk : exitFailure;
  exitAfter({{{"type", "error"}, {"code", code}, {"message", message}}, {{"type", "end"}}}, status);
}

void exitProcess(int status) { exitAfter({}, status); }

}  // namespace murmelo
