// Server-side scaling for an X11 capture stream (capture_x11.h). When the configured size
// differs from the window's (a scale above 1, or a window resized since the start), RENDER
// scales the window's client area into a pixmap of the configured size with its bilinear
// filter, on the server, and the stream reads that pixmap. With a border the client area is
// first copied out of the window's pixmap, so that the filter's edges repeat the window's own
// pixels and never the border's. The server's objects are made at the first scale and kept for
// the stream's life. The stream's thread only.
#pragma once

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <cstdint>

namespace lenstrap {

class RenderScaler {
 public:
  // For `window`, of `visual` and `depth`, into a width x height pixmap.
  RenderScaler(xcb_connection_t* c, xcb_window_t window, xcb_visualid_t visual, std::uint8_t depth,
               std::uint16_t width, std::uint16_t height);

  // Whether RENDER has a picture format for the window's visual; without one nothing is scaled.
  bool available() const { return format_ != 0; }
  // The window's pixmap was named again: the next scale makes its source picture anew.
  void sourceRenamed() { renamed_ = true; }
  // The pixmap of the configured size, scaled from the client area of `pixmap`, the named pixmap
  // of a window of width x height inside a border of `border`.
  xcb_drawable_t scale(xcb_pixmap_t pixmap, int width, int height, int border);

 private:
  xcb_drawable_t clientArea(xcb_pixmap_t pixmap, int width, int height, int border);

  xcb_connection_t* c_;
  xcb_window_t window_;
  std::uint8_t depth_;
  std::uint16_t w_, h_;
  xcb_render_pictformat_t format_ = 0;
  bool renamed_ = false;  // the source picture must be made again
  // A picture of the client area, and a pixmap of the configured size to scale into.
  xcb_render_picture_t srcPicture_ = 0, dstPicture_ = 0;
  xcb_pixmap_t dstPixmap_ = 0, clientPixmap_ = 0;
  xcb_gcontext_t gc_ = 0;
  int clientW_ = 0, clientH_ = 0;
  int srcPictureW_ = 0, srcPictureH_ = 0;
};

}  // namespace lenstrap
