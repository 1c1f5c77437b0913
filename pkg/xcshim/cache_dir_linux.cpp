// Linux, after the XDG base directories: $XDG_CACHE_HOME when it is an absolute path, else
// home/.cache.
#include "xcshim/cache_dir.h"

#include "base/io.h"

namespace xcshim {

std::string userCacheDir() {
  std::string xdg = base::envOr("XDG_CACHE_HOME");
  if (!xdg.empty()) return xdg[0] == '/' ? xdg : "";  // a relative value is not a location
  std::string home = base::envOr("HOME");
  return home.empty() ? "" : home + "/.cache";
}

}  // namespace xcshim
