// The /input message decoder with its nesting check, the normalised-point conversion, the checks
// of the device controls' values (key, URL, appearance, button name) and the cross-site check, on
// one input: the first line is the Origin header, the second the Host header, the rest the JSON
// body.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "vistrel/http/http_guard.h"
#include "vistrel/input/controls.h"
#include "vistrel/input/input.h"

using namespace vistrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto f = fuzz::fields(data, size, 3);
  HttpRequest req;
  req.method = "POST";
  req.target = req.path = "/input";
  req.headers = {{"Origin", f[0]}, {"Host", f[1]}};
  req.body = f[2];
  (void)crossSite(req);
  if (!nestingWithin(req.body, kMaxJsonDepth)) return 0;
  if (auto msg = decodeInputMsg(req.body)) {
    for (double d : {msg->x, msg->y, msg->x2, msg->y2}) {
      long p = toPoints(393, d);
      if (std::isfinite(d) && std::fabs(d) < 1e6 && std::labs(p) > 393 * 1000000L) std::abort();
    }
    (void)hidKeyCode(msg->key);
    (void)validAppearance(msg->mode);
    (void)idbButtonName(msg->button);
    // A URL let through reaches simctl as an argument: it must keep to its limits.
    if (!urlProblem(msg->url)) {
      if (msg->url.size() > kMaxUrlBytes || msg->url.starts_with('-')) std::abort();
      for (char c : msg->url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    }
  }
  return 0;
}
