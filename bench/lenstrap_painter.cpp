// lenstrap_painter: a "Simulator" window for the glass-to-glass bench. At `fps` frames a second
// it paints frame n as 16 black-or-white bands from a tenth to a quarter of its height (n's bits,
// most significant first, wide enough to survive JPEG and scaling), waits until the X server has
// done it, and prints "n <milliseconds since the epoch>" on standard output. Above the bands, on
// grey, a black pill where a phone's island is (as devsim draws it), so that vistrel finds an
// island and marks it as it does on a device. Run:
//   build/bin/lenstrap_painter [width height fps]
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/parse.h"

namespace {

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
             const std::string& v) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8,
                      static_cast<std::uint32_t>(v.size()), v.data());
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1179, height = 2556, fps = 60;
  if (argc > 3) {
    auto w = base::parseInt<int>(argv[1]), h = base::parseInt<int>(argv[2]),
         f = base::parseInt<int>(argv[3]);
    if (!w || !h || !f || *w < 16 || *h < 4 || *w > 32767 || *h > 32767 || *f < 1) {
      std::fprintf(stderr, "usage: lenstrap_painter [width height fps]\n");
      return 2;
    }
    width = *w, height = *h, fps = *f;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "lenstrap_painter: cannot open the display\n");
    return 2;
  }
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  std::uint32_t values[] = {s->black_pixel};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL, values);
  setText(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("simulator\0Simulator\0", 20));
  setText(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), "Glass \xE2\x80\x93 iOS 17.0");
  xcb_map_window(c, w);
  xcb_gcontext_t white = xcb_generate_id(c), black = xcb_generate_id(c), gray = xcb_generate_id(c);
  std::uint32_t wv[] = {s->white_pixel}, bv[] = {s->black_pixel}, gv[] = {0x808080};
  xcb_create_gc(c, white, w, XCB_GC_FOREGROUND, wv);
  xcb_create_gc(c, black, w, XCB_GC_FOREGROUND, bv);
  xcb_create_gc(c, gray, w, XCB_GC_FOREGROUND, gv);
  xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  xcb_poly_fill_rectangle(c, w, gray, 1, &all);
  // devsim's island: 126 × 37 points, 11 points below the top, at the width's density.
  const double density = width / 393.0;
  const int pillW = static_cast<int>(126 * density), pillH = static_cast<int>(37 * density);
  const int pillX = (width - pillW) / 2, pillY = static_cast<int>(11 * density);
  xcb_rectangle_t bar{static_cast<std::int16_t>(pillX + pillH / 2),
                      static_cast<std::int16_t>(pillY), static_cast<std::uint16_t>(pillW - pillH),
                      static_cast<std::uint16_t>(pillH)};
  xcb_arc_t ends[2] = {
      {static_cast<std::int16_t>(pillX), static_cast<std::int16_t>(pillY),
       static_cast<std::uint16_t>(pillH), static_cast<std::uint16_t>(pillH), 0, 360 * 64},
      {static_cast<std::int16_t>(pillX + pillW - pillH), static_cast<std::int16_t>(pillY),
       static_cast<std::uint16_t>(pillH), static_cast<std::uint16_t>(pillH), 0, 360 * 64}};
  xcb_poly_fill_rectangle(c, w, black, 1, &bar);
  xcb_poly_fill_arc(c, w, black, 2, ends);
  const auto period = std::chrono::nanoseconds(1'000'000'000 / fps);
  auto next = std::chrono::steady_clock::now();
  const int band = width / 16;
  for (unsigned n = 1;; ++n) {
    for (int bit = 0; bit < 16; ++bit) {
      xcb_rectangle_t r{static_cast<std::int16_t>(bit * band),
                        static_cast<std::int16_t>(height / 10), static_cast<std::uint16_t>(band),
                        static_cast<std::uint16_t>(height / 4 - height / 10)};
      xcb_poly_fill_rectangle(c, w, (n >> (15 - bit)) & 1 ? white : black, 1, &r);
    }
    // A round trip: once answered, the server has painted the frame.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (xcb_connection_has_error(c)) return 1;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::printf("%u %lld\n", n & 0xffff, static_cast<long long>(ms));
    std::fflush(stdout);
    next += period;
    std::this_thread::sleep_until(next);
  }
}
