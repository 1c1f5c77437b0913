// macOS: home/Library/Caches.
#include "xcshim/cache_dir.h"

#include "base/io.h"

namespace xcshim {

std::string userCacheDir() {
  std::string home = base::envOr("HOME");
  return home.empty() ? "" : home + "/Library/Caches";
}

}  // namespace xcshim
