// The X11 capture stream (stream.h's CapturePlatform on an X server), on a connection of its own:
// the window is redirected with Composite and its pixmap named, so its contents are there even
// where it is covered or off the screen; a thread of the stream's own serves the connection and
// ticks at the configured interval. At a tick after Damage reported a change, the pixmap is
// read through MIT-SHM (or plain GetImage when shared memory is not available) into one of
// `queueDepth` buffers and handed to the serial worker as a complete sample; at a tick without
// change the worker gets an idle sample. When the configured size differs from the window's
// (a scale above 1, or a window resized since the start) the server scales the pixmap first,
// with RENDER's bilinear filter. The window's destruction or unmapping, and the loss of the
// connection, reach the delegate as the stream's stop, from the server's events.
#pragma once

#include <memory>

#include "stream.h"

namespace lenstrap {

// The capture platform (stream.h) on the display named by DISPLAY; an error when it cannot be opened or
// lacks Composite, Damage or RENDER. Samples are BGRX: the encoder is TurboJPEG's.
Result<std::unique_ptr<CapturePlatform>> openCapturePlatform();

}  // namespace lenstrap
