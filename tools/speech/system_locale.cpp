// The system's own locale setting where the environment is the only one (Linux): none, so the
// user's locale comes from LC_ALL, LC_MESSAGES and LANG alone.
#include "speech/options.h"

namespace murmelo {

std::string systemLocaleId() { return ""; }

}  // namespace murmelo
