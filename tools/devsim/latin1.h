// A window title in Latin-1, for X11's WM_NAME (type STRING), which holds ISO 8859-1 text only:
// devsim window sets it beside the UTF-8 _NET_WM_NAME for clients that read WM_NAME alone. Pure;
// safe from any thread.
#pragma once

#include <string>

namespace devsim {

// `utf8` in Latin-1: each character from U+0000 to U+00FF as its one byte; every other character,
// and every byte that is not part of one, as "?" together with the continuation bytes after it.
std::string toLatin1(const std::string& utf8);

}  // namespace devsim
