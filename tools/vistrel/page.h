// The browser page: the `/` route, which serves the one self-contained page (an HTML template
// embedded in the program, which the build makes from page.html with page.css and page.js
// inlined) and answers every path that no other route takes. Callable from any thread; it only
// reads the current quality setting.
#pragma once

#include "vistrel/http/http.h"

namespace vistrel {

// The poll value written into the page for a frame rate: 1000 / max(fps, 1) ms, at least 40.
int pollMs(int fps);

// "/" exactly: 200 with the page, its poll value taken from the current setting. Any other
// path: 404 "404 page not found".
Reply servePage(const HttpRequest& req);

}  // namespace vistrel
