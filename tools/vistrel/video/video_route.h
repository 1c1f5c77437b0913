// GET /video: the shared H.264 stream as fragmented MP4, for as long as the client reads: an
// init segment, then one fragment per coded picture, starting at a key picture; a new init
// segment whenever the size changes. Nothing is sent while the screen is still. HTTP/1.1
// clients get each write as one chunk; HTTP/1.0 ones a body that ends with the connection.
// HEAD answers with the headers alone. The route waits as a coroutine on its connection and
// never blocks a thread.
#pragma once

#include "vistrel/http/http_server.h"
#include "vistrel/video/video_stream.h"

namespace vistrel {

// Registers /video; the stream must outlive the server.
void registerVideoRoute(Router& router, VideoStream& stream);

}  // namespace vistrel
