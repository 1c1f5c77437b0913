// The hub's two HTTP routes. /frame is a long poll: a request whose If-None-Match names the
// newest frame is held until a newer one is published, 5 seconds pass or the client goes away.
// /stream is an endless multipart JPEG stream fed by a one-slot queue, so a slow client skips
// frames and slows nobody. Both wait as coroutines on their connection and never block a thread.
#pragma once

#include <string>

#include "vistrel/http/http_server.h"
#include "vistrel/hub/hub.h"

namespace vistrel {

// Registers /frame and /stream; the hub must outlive the server.
void registerFrameRoutes(Router& router, Hub& hub);

// The /frame reply for the hub's state (read after any wait) and the request's If-None-Match:
// 503 "no frame yet" before the first frame, 304 when the tag still names the newest frame,
// else 200 with the frame itself.
Reply frameReply(const FrameState& state, const std::string& ifNoneMatch);

}  // namespace vistrel
