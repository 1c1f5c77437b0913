// devsim window (window_x11.h): an xcb client with one top-level window. The window is
// WM_CLASS "simulator"/"Simulator" by default, titled "<device name> – <runtime>", and carries
// _NET_WM_PID. Its picture is sent with PutImage in ZPixmap BGRX, in strips that fit the
// server's maximum request length. The scene is read every frame period and the window is
// repainted only when the scene changed or the server exposed part of it (or, with --repaint,
// every period).
#include "devsim/window_x11.h"

#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/io.h"
#include "devsim/device.h"
#include "devsim/latin1.h"
#include "devsim/log.h"
#include "devsim/screen.h"

namespace devsim {

namespace {

// Every devsim device runs the one runtime simctl lists.
constexpr const char* kRuntimeName = "iOS 17.0";

struct Options {
  std::string udid = kDefaultUdid;
  std::string windowClass = "Simulator";
  std::optional<std::string> title;        // _NET_WM_NAME (and WM_NAME where Latin-1 serves)
  std::optional<std::string> latin1Title;  // WM_NAME alone, raw bytes
  int width = 0, height = 0;               // 0: the device's pixel size
  int fps = 30;
  bool pid = true;         // set _NET_WM_PID
  std::string appID;       // _GTK_APPLICATION_ID, when not empty
  std::string windowType;  // _NET_WM_WINDOW_TYPE_<this>, when not empty
  bool overrideRedirect = false;
  bool repaint = false;  // paint every frame period, also an unchanged picture
};

std::string displayName() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

int failWith(const std::string& message) {
  base::writeLog(kWindowLog, message);
  return 1;
}

bool parseSize(const std::string& text, int& w, int& h) {
  int n = 0;
  if (std::sscanf(text.c_str(), "%dx%d%n", &w, &h, &n) != 2 || n != static_cast<int>(text.size()))
    return false;
  return w >= 1 && h >= 1 && w <= 16384 && h <= 16384;
}

std::optional<Options> parseOptions(const Args& args, std::string& error) {
  Options o;
  bool udidSeen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--class" && hasValue)
      o.windowClass = args[++i];
    else if (a == "--title" && hasValue)
      o.title = args[++i];
    else if (a == "--latin1-title" && hasValue)
      o.latin1Title = args[++i];
    else if (a == "--no-pid")
      o.pid = false;
    else if (a == "--app-id" && hasValue)
      o.appID = args[++i];
    else if (a == "--type" && hasValue)
      o.windowType = args[++i];
    else if (a == "--override-redirect")
      o.overrideRedirect = true;
    else if (a == "--repaint")
      o.repaint = true;
    else if (a == "--size" && hasValue) {
      if (!parseSize(args[++i], o.width, o.height)) {
        error = "bad --size " + args[i] + " (want WxH)";
        return std::nullopt;
      }
    } else if (a == "--fps" && hasValue) {
      o.fps = std::atoi(args[++i].c_str());
      if (o.fps < 1 || o.fps > 240) {
        error = "bad --fps " + args[i];
        return std::nullopt;
      }
    } else if (!udidSeen && !a.starts_with("--")) {
      o.udid = a;
      udidSeen = true;
    } else {
      error =
          "usage: devsim window [UDID] [--class NAME] [--title T] [--latin1-title T] "
          "[--size WxH] [--fps N] [--no-pid] [--app-id ID] [--type T] [--override-redirect] "
          "[--repaint]";
      return std::nullopt;
    }
  }
  return o;
}

struct Disconnect {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

class X11Window {
 public:
  X11Window(xcb_connection_t* c, xcb_screen_t* screen, int w, int h, bool overrideRedirect)
      : c_(c), w_(w), h_(h) {
    id_ = xcb_generate_id(c);
    // Values in the order of their mask bits.
    std::uint32_t values[] = {screen->black_pixel, overrideRedirect ? 1u : 0u,
                              XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id_, screen->root, 0, 0,
                      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    gc_ = xcb_generate_id(c);
    xcb_create_gc(c, gc_, id_, 0, nullptr);
    // Rows per PutImage: the request's 24-byte header plus the rows must fit the maximum
    // request length (in 4-byte units; large once BIG-REQUESTS is enabled).
    std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(c)) * 4;
    rowsPerStrip_ = std::max<std::size_t>(1, (maxBytes - 64) / (static_cast<std::size_t>(w) * 4));
  }

  xcb_window_t id() const { return id_; }

  void setProperty(const char* name, const char* type, int format, const void* data,
                   std::size_t n) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id_, atom(name), atom(type),
                        static_cast<std::uint8_t>(format), static_cast<std::uint32_t>(n), data);
  }
  void setText(const char* name, const char* type, const std::string& text) {
    setProperty(name, type, 8, text.data(), text.size());
  }

  // Draws the canvas at the window's top-left corner, black where it does not reach.
  void paint(const Canvas& canvas) {
    const int cw = std::min(canvas.width(), w_);
    for (int y0 = 0; y0 < h_; y0 += static_cast<int>(rowsPerStrip_)) {
      int rows = std::min<int>(static_cast<int>(rowsPerStrip_), h_ - y0);
      strip_.assign(static_cast<std::size_t>(rows) * w_ * 4, 0);
      for (int r = 0; r < rows && y0 + r < canvas.height(); ++r) {
        const std::uint8_t* src = canvas.pixel(0, y0 + r);
        std::uint8_t* dst = strip_.data() + static_cast<std::size_t>(r) * w_ * 4;
        for (int x = 0; x < cw; ++x, src += 3, dst += 4) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
      }
      xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, id_, gc_, static_cast<std::uint16_t>(w_),
                    static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y0), 0, 24,
                    static_cast<std::uint32_t>(strip_.size()), strip_.data());
    }
    xcb_flush(c_);
  }

  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }

 private:
  xcb_connection_t* c_;
  int w_, h_;
  xcb_window_t id_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::size_t rowsPerStrip_ = 1;
  std::vector<std::uint8_t> strip_;
};

// PutImage below sends 32-bit little-endian BGRX pixels, which needs a 24-bit root visual
// stored in 32 bits per pixel, as Xvfb and every current X server use.
bool supportsBGRX(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (screen->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == 24) return it.data->bits_per_pixel == 32;
  return false;
}

// True when an Expose (or a mapping) asks for the picture again; false when the connection broke.
bool drainEvents(xcb_connection_t* c, bool& dirty) {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
    auto type = e->response_type & 0x7F;
    if (type == XCB_EXPOSE || type == XCB_MAP_NOTIFY) dirty = true;
    std::free(e);
  }
  return xcb_connection_has_error(c) == 0;
}

}  // namespace

int windowMain(const Args& args) {
  std::string error;
  auto opts = parseOptions(args, error);
  if (!opts) return failWith(error);
  auto dev = findDevice(opts->udid);
  if (!dev) return failWith("no device " + opts->udid + " (make it with devsim create)");

  int screenNo = 0;
  Connection conn(xcb_connect(nullptr, &screenNo));
  if (xcb_connection_has_error(conn.get()))
    return failWith("cannot open display \"" + displayName() + "\"");
  const xcb_setup_t* setup = xcb_get_setup(conn.get());
  auto it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  if (!screen || !supportsBGRX(setup, screen))
    return failWith("the X screen is not 24-bit TrueColor in 32 bits per pixel");

  int w = opts->width ? opts->width : dev->info.widthPx;
  int h = opts->height ? opts->height : dev->info.heightPx;
  X11Window win(conn.get(), screen, w, h, opts->overrideRedirect);

  // The instance part is the class in lower case ("simulator"); an empty class sets no WM_CLASS.
  if (!opts->windowClass.empty()) {
    std::string instance = opts->windowClass;
    for (char& ch : instance) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    win.setText("WM_CLASS", "STRING", instance + '\0' + opts->windowClass + '\0');
  }
  if (opts->latin1Title) {
    win.setText("WM_NAME", "STRING", *opts->latin1Title);
  } else {
    std::string title = opts->title.value_or(dev->info.name + " \xE2\x80\x93 " + kRuntimeName);
    win.setText("_NET_WM_NAME", "UTF8_STRING", title);
    win.setText("WM_NAME", "STRING", toLatin1(title));
  }
  std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
  if (opts->pid) win.setProperty("_NET_WM_PID", "CARDINAL", 32, &pid, 1);
  if (!opts->appID.empty()) win.setText("_GTK_APPLICATION_ID", "UTF8_STRING", opts->appID);
  if (!opts->windowType.empty()) {
    xcb_atom_t type = win.atom(("_NET_WM_WINDOW_TYPE_" + opts->windowType).c_str());
    win.setProperty("_NET_WM_WINDOW_TYPE", "ATOM", 32, &type, 1);
  }
  xcb_map_window(conn.get(), win.id());
  xcb_flush(conn.get());
  std::printf("%u\n", win.id());
  std::fflush(stdout);

  // With DEVSIM_TICKER set, every frame carries its number, so a capture sees a screen that
  // changes at the full rate instead of once a second.
  const char* tick = std::getenv("DEVSIM_TICKER");
  const bool ticker = tick != nullptr && *tick != '\0';
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / opts->fps);
  const int xfd = xcb_get_file_descriptor(conn.get());
  std::optional<Scene> shown;
  std::string lastError;
  bool dirty = true;
  for (auto [next, frameNo] = std::pair{Clock::now(), 0L};; ++frameNo) {
    if (!base::exists(dev->dir)) return 0;
    auto scene = loadScene(*dev, std::time(nullptr));
    if (scene && ticker) scene->ticker = "frame " + std::to_string(frameNo);
    // A broken state file is reported once, not at every frame; the last picture stays meanwhile.
    std::string err = scene ? "" : scene.error().message;
    if (!err.empty() && err != lastError) base::writeLog(kWindowLog, err);
    lastError = err;
    // With --repaint the picture is sent again every period, as a client that redraws on a
    // timer does: the window is damaged without changing.
    if (scene && (!shown || *scene != *shown || opts->repaint)) {
      shown = std::move(*scene);
      dirty = true;
    }
    next += period;
    // After a stall, keep the rate from now on instead of catching up in a burst.
    if (auto now = Clock::now(); now > next + period) next = now;
    // Until the next frame is due, answer the server's exposures as they come.
    for (;;) {
      if (!drainEvents(conn.get(), dirty)) return failWith("the X server closed the connection");
      if (dirty && shown) {
        win.paint(renderScreen(*shown));
        dirty = false;
      }
      auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{xfd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    }
  }
}

}  // namespace devsim
