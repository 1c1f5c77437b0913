#include "capture/render_scale_x11.h"

#include "capture/xcb_reply_x11.h"

namespace lenstrap {

namespace {

xcb_render_pictformat_t formatFor(xcb_connection_t* c, xcb_visualid_t visual) {
  auto r = own(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!r) return 0;
  for (auto s = xcb_render_query_pict_formats_screens_iterator(r.get()); s.rem;
       xcb_render_pictscreen_next(&s))
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
         xcb_render_pictdepth_next(&d))
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
           xcb_render_pictvisual_next(&v))
        if (v.data->visual == visual) return v.data->format;
  return 0;
}

xcb_render_fixed_t fixed(double v) { return static_cast<xcb_render_fixed_t>(v * 65536.0); }

}  // namespace

RenderScaler::RenderScaler(xcb_connection_t* c, xcb_window_t window, xcb_visualid_t visual,
                           std::uint8_t depth, std::uint16_t width, std::uint16_t height)
    : c_(c), window_(window), depth_(depth), w_(width), h_(height), format_(formatFor(c, visual)) {}

// The window's client area alone, without its border.
xcb_drawable_t RenderScaler::clientArea(xcb_pixmap_t pixmap, int width, int height, int border) {
  if (border == 0) return pixmap;
  if (!clientPixmap_ || clientW_ != width || clientH_ != height) {
    if (clientPixmap_) xcb_free_pixmap(c_, clientPixmap_);
    clientPixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, clientPixmap_, window_, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height));
    clientW_ = width;
    clientH_ = height;
    renamed_ = true;
  }
  if (!gc_) {
    gc_ = xcb_generate_id(c_);
    std::uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, clientPixmap_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  xcb_copy_area(c_, pixmap, clientPixmap_, gc_, static_cast<std::int16_t>(border),
                static_cast<std::int16_t>(border), 0, 0, static_cast<std::uint16_t>(width),
                static_cast<std::uint16_t>(height));
  return clientPixmap_;
}

xcb_drawable_t RenderScaler::scale(xcb_pixmap_t pixmap, int width, int height, int border) {
  if (!dstPixmap_) {
    dstPixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, dstPixmap_, window_, w_, h_);
    dstPicture_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, dstPicture_, dstPixmap_, format_, 0, nullptr);
  }
  xcb_drawable_t source = clientArea(pixmap, width, height, border);
  if (renamed_ || !srcPicture_) {
    if (srcPicture_) xcb_render_free_picture(c_, srcPicture_);
    srcPicture_ = xcb_generate_id(c_);
    // Edge pixels repeat outward, so bilinear filtering does not darken the edges.
    std::uint32_t repeat = XCB_RENDER_REPEAT_PAD;
    xcb_render_create_picture(c_, srcPicture_, source, format_, XCB_RENDER_CP_REPEAT, &repeat);
    static const char kBilinear[] = "bilinear";
    xcb_render_set_picture_filter(c_, srcPicture_, sizeof kBilinear - 1, kBilinear, 0, nullptr);
    srcPictureW_ = srcPictureH_ = 0;
    renamed_ = false;
  }
  if (srcPictureW_ != width || srcPictureH_ != height) {
    // The transform maps destination pixels to source pixels.
    xcb_render_transform_t t{
        fixed(double(width) / w_), 0, 0, 0, fixed(double(height) / h_), 0, 0, 0, fixed(1)};
    xcb_render_set_picture_transform(c_, srcPicture_, t);
    srcPictureW_ = width;
    srcPictureH_ = height;
  }
  xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, srcPicture_, XCB_NONE, dstPicture_, 0, 0, 0, 0,
                       0, 0, w_, h_);
  return dstPixmap_;
}

}  // namespace lenstrap
