// strtod as the C locale reads numbers, whatever locale the program set for its own output, for
// parseReal, through POSIX's per-thread locales. Switches the calling thread's numeric locale for
// the length of the call only; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace base {

struct CNumber {
  double value;
  std::size_t length;  // the bytes of the text strtod took; 0 when it found no number
};

// What strtod reads at the start of `text` in the C locale; none when the system cannot make
// the C locale.
std::optional<CNumber> strtodInC(const std::string& text);

}  // namespace base
