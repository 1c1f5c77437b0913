#include "base/strtod_c.h"

#include <locale.h>
// glibc declares the per-thread locales in <locale.h>; macOS in <xlocale.h>, which glibc no
// longer has.
#if __has_include(<xlocale.h>)
#include <xlocale.h>
#endif

#include <cstdlib>

namespace base {

std::optional<CNumber> strtodInC(const std::string& text) {
  locale_t c = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  if (c == static_cast<locale_t>(0)) return std::nullopt;
  locale_t old = ::uselocale(c);
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  ::uselocale(old);
  ::freelocale(c);
  return CNumber{v, static_cast<std::size_t>(end - text.c_str())};
}

}  // namespace base
