// The X11 capture stream (stream.h's CapturePlatform on an X server), on a connection of its own:
// the window is redirected with Composite and its pixmap named, so its contents are there even
// where it is covered or off the screen; the pixmap is named again whenever the window gets a
// new one (shown again, resized, a new border width). A thread of the stream's own serves the
// connection and ticks at the configured interval (at most 1,000 a second). At a tick after
// Damage reported a change, the client area (the pixmap without the window's border) is read
// through MIT-SHM (or plain GetImage when shared memory is not available) into one of three
// buffers (buffer_pool_x11.h) and handed to the serial worker as a complete sample; a frame the
// worker has not taken yet is replaced by a newer one. At a tick without change, and while the
// window is unmapped, the worker gets an idle sample. When the configured size differs from the
// window's (a scale above 1, or a window resized since the start) the server scales the client
// area first, with RENDER's bilinear filter (render_scale_x11.h). The window's destruction and
// the loss of the connection reach the delegate as the stream's stop, from the server's events.
#pragma once

#include <memory>

#include "capture/stream.h"

namespace lenstrap {

// The capture platform (stream.h) on the display named by DISPLAY; an error when it cannot be
// opened or lacks Composite, Damage or RENDER. Samples are BGRX; the encoder is libjpeg's, in
// strips of MCU rows on several threads (StripJpegEncoder, stream_jpeg.h). A stream whose frames
// an X server cannot hold, or whose JPEG could exceed the frame record's limit, is refused when
// it is made.
base::Result<std::unique_ptr<CapturePlatform>> openCapturePlatform();

}  // namespace lenstrap
