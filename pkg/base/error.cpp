#include "base/error.h"

#include <cstring>
#include <string>

namespace base {

Error sysError(std::string_view op, std::string_view what, int err) {
  std::string m(op);
  if (!what.empty()) m.append(" ").append(what);
  m.append(": ").append(std::strerror(err));
  return Error{std::move(m), err};
}

}  // namespace base
