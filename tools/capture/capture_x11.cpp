#include "capture/capture_x11.h"

#include <poll.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "base/event_queue.h"
#include "base/frame_record.h"
#include "capture/buffer_pool_x11.h"
#include "capture/render_scale_x11.h"
#include "capture/stream_jpeg.h"
#include "capture/xcb_reply_x11.h"

namespace lenstrap {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The first frame waits until the window's repaint after the redirect has settled (the fresh
// pixmap holds only what was on the screen, and exposures paint the background first): for a
// quiet spell after the last change, or, when nothing changes, for the time a client takes to
// answer an exposure; but no longer than the cap.
// A window shown again (its own map, or its window manager's frame shown again) has a fresh
// pixmap too, and settles the same way.
constexpr auto kFirstFrameQuiet = 100ms;
constexpr auto kFirstFrameUnchanged = 300ms;
constexpr auto kFirstFrameCap = 500ms;
// A change is read once the window has had no stroke for this long, so that a repaint drawn in
// several requests is read whole.
constexpr auto kRepaintQuiet = 2ms;

class X11Stream final : public CaptureStream {
 public:
  X11Stream(xcb_connection_t* c, const StreamConfig& cfg, StreamDelegate& delegate)
      : c_(c), cfg_(cfg), delegate_(delegate), window_(cfg.windowID) {}

  const StreamConfig& config() const override { return cfg_; }

  base::Result<> addOutput(StreamOutput& output, base::SerialWorker& worker) override {
    output_ = &output;
    worker_ = &worker;
    return {};
  }

  void startCapture(std::function<void(base::Result<>)> done) override {
    auto r = setUp();
    if (r) thread_ = std::thread([this] { serve(); });
    done(r);
  }

 private:
  base::Result<> setUp();
  base::Result<> namePixmap();
  void serve();
  void handle(xcb_generic_event_t* e);
  void damaged();
  // The window has a new pixmap: named again before the next read.
  void newPixmap(bool settle);
  void tick(Clock::time_point now);
  void deliverPending();
  void postIdle();
  // Reads the window into the buffer: its client area at its own size, else scaled.
  bool grab(std::size_t slot);
  void stop(const std::string& reason);

  xcb_connection_t* c_;
  StreamConfig cfg_;
  StreamDelegate& delegate_;
  StreamOutput* output_ = nullptr;
  base::SerialWorker* worker_ = nullptr;
  xcb_window_t window_;
  xcb_visualid_t visual_ = 0;
  std::uint8_t depth_ = 24;
  int width_ = 0, height_ = 0;  // the window's current size, its client area
  int border_ = 0;              // the window's border width: the pixmap includes the border
  xcb_pixmap_t pixmap_ = 0;     // the window's named pixmap
  bool stale_ = false;          // the window has a newer pixmap than the named one
  bool mapped_ = true;          // unmapped, the window pauses the stream
  xcb_damage_damage_t damage_ = 0;
  std::uint8_t damageEvent_ = 0;
  std::uint32_t subtractSeq_ = 0;  // damage reported before this request was already read
  bool dirty_ = false;
  bool settling_ = true;  // no frame yet from the current pixmap's first paint
  Clock::time_point settleFrom_, lastDamage_;
  Clock::time_point changedFrom_;  // the first damage reported since the last read
  // Made once the window's facts are known, in setUp.
  std::optional<BufferPool> pool_;
  std::optional<RenderScaler> scaler_;
  std::optional<std::size_t> newest_;  // the buffer of the newest frame, the reference
  bool stopped_ = false;
  std::thread thread_;
};

base::Result<> X11Stream::setUp() {
  auto attrs =
      own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr));
  auto geo = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr));
  if (!attrs || !geo) return base::fail(fmt::format("window {} does not exist", window_));
  if (attrs->map_state != XCB_MAP_STATE_VIEWABLE)
    return base::fail(fmt::format("window {} is not viewable", window_));
  visual_ = attrs->visual;
  depth_ = geo->depth;
  width_ = geo->width;
  height_ = geo->height;
  border_ = geo->border_width;
  // Structure events come first, so a window that goes away from here on is noticed. A
  // redirected window is never obscured, so a visibility change means it became viewable
  // again: its own map, or its window manager's frame shown again (another workspace and back).
  std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &mask);
  xcb_composite_redirect_window(c_, window_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  damage_ = xcb_generate_id(c_);
  xcb_damage_create(c_, damage_, window_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  damageEvent_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  if (auto r = namePixmap(); !r) return r;
  settleFrom_ = lastDamage_ = Clock::now();
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c_, &xcb_shm_id);
  pool_.emplace(c_, shm && shm->present);
  scaler_.emplace(c_, window_, visual_, depth_, static_cast<std::uint16_t>(cfg_.width),
                  static_cast<std::uint16_t>(cfg_.height));
  return {};
}

base::Result<> X11Stream::namePixmap() {
  if (pixmap_) xcb_free_pixmap(c_, pixmap_);
  pixmap_ = xcb_generate_id(c_);
  if (scaler_) scaler_->sourceRenamed();
  auto err =
      own(xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, window_, pixmap_)));
  if (err) {
    pixmap_ = 0;
    return base::fail(fmt::format("naming the pixmap of window {} failed (X error {})", window_,
                                  int{err->error_code}));
  }
  stale_ = false;
  return {};
}

void X11Stream::stop(const std::string& reason) {
  stopped_ = true;
  delegate_.streamStopped(reason);
}

// The window is read at ticks one interval apart, which also tell a quiet window (an idle
// sample). A change reported between two ticks is read at once, as long as reads keep to the
// rate: otherwise a frame would wait for the next tick, up to a whole interval, and the capture
// would lag the window's own repaints by a phase that differs from run to run. The rate is kept
// as a schedule of reads one interval apart that a read may come ahead of by a quarter of an
// interval (a repaint a little early), never more, so that, over any stretch, reads are no more
// than the rate allows; it starts again from the first change after a quiet spell. A change is
// read once its repaint is done (no stroke for kRepaintQuiet), or an interval after it began
// (a window that never stops drawing), whichever comes first.
void X11Stream::serve() {
  const auto interval = std::chrono::duration_cast<Clock::duration>(tickInterval(cfg_));
  const auto early = interval / 4;
  auto next = Clock::now();
  auto due = next;  // the schedule's next read
  pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
  while (!stopped_) {
    while (auto* e = xcb_poll_for_event(c_)) {
      handle(e);
      std::free(e);
      if (stopped_) return;
    }
    if (xcb_connection_has_error(c_)) return stop("the X server connection was lost");
    auto now = Clock::now();
    const bool changed = dirty_ && !settling_ && mapped_;
    const auto readAt =
        std::max(due - early, std::min(lastDamage_ + kRepaintQuiet, changedFrom_ + interval));
    if (now >= next || (changed && now >= readAt)) {
      const bool reads = dirty_;
      const bool oneRepaint = lastDamage_ - changedFrom_ < early;
      const auto ready = lastDamage_ + kRepaintQuiet;
      tick(now);
      if (reads) due = std::max(due, now) + interval;
      // A window that repaints once a read, whose repaint waited for the schedule: the schedule
      // is behind the window's phase (it starts at a tick, and a late read puts it back), and
      // comes forward by at most an eighth of an interval a read. A window that repaints faster
      // than the rate never moves it so.
      if (changed && oneRepaint && ready < now)
        due -= std::min<Clock::duration>(now - ready, interval / 8);
      next += interval;
      // After a stall or a read between ticks, keep the pace from now on instead of catching up.
      if (next < now || changed) next = now + interval;
      continue;
    }
    const auto until = changed ? std::min(next, readAt) : next;
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
    const timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000),
                      static_cast<long>(wait.count() % 1'000'000'000)};
    xcb_flush(c_);
    ::ppoll(&pfd, 1, &ts, nullptr);
  }
}

void X11Stream::damaged() {
  const auto now = Clock::now();
  if (!dirty_) changedFrom_ = now;
  dirty_ = true;
  lastDamage_ = now;
  // Damage reports only the change from none to some: the damage is taken away at each report,
  // so that the next stroke reports again and a quiet spell counts from the last one, not from
  // the first (the first paint settles so, and a repaint is read only once it is drawn whole).
  subtractSeq_ = xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE).sequence;
}

void X11Stream::newPixmap(bool settle) {
  stale_ = true;
  dirty_ = true;
  if (settle) {
    settling_ = true;
    settleFrom_ = lastDamage_ = Clock::now();
  }
}

void X11Stream::handle(xcb_generic_event_t* e) {
  std::uint8_t type = e->response_type & 0x7f;
  if (type == damageEvent_) {
    auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
    // Reported before the last subtract: that read already holds the change.
    if (d->damage == damage_ && e->full_sequence >= subtractSeq_) damaged();
    return;
  }
  switch (type) {
    case XCB_DESTROY_NOTIFY:
      if (reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window == window_)
        stop(fmt::format("window {} was destroyed", window_));
      return;
    case XCB_UNMAP_NOTIFY:
      // Minimised, or between two window managers: the stream pauses until the window is back.
      if (reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window == window_) mapped_ = false;
      return;
    case XCB_MAP_NOTIFY:
      if (reinterpret_cast<xcb_map_notify_event_t*>(e)->window != window_) return;
      mapped_ = true;
      return newPixmap(true);
    case XCB_VISIBILITY_NOTIFY:
      if (reinterpret_cast<xcb_visibility_notify_event_t*>(e)->window == window_) newPixmap(true);
      return;
    case XCB_CONFIGURE_NOTIFY: {
      auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(e);
      if (ce->window != window_ ||
          (ce->width == width_ && ce->height == height_ && ce->border_width == border_))
        return;
      // A resized window, or one whose border changed, has a new pixmap; the named one keeps
      // the old contents.
      width_ = ce->width;
      height_ = ce->height;
      border_ = ce->border_width;
      return newPixmap(false);
    }
    default:
      return;  // errors of requests whose failure shows otherwise (a read of a vanished window)
  }
}

void X11Stream::tick(Clock::time_point now) {
  pool_->trim(now);
  if (!mapped_) return postIdle();
  if (settling_) {
    bool settled =
        dirty_ ? now - lastDamage_ >= kFirstFrameQuiet : now - settleFrom_ >= kFirstFrameUnchanged;
    if (!settled && now - settleFrom_ < kFirstFrameCap) return;
  } else if (!dirty_) {
    return postIdle();
  }
  // Not viewable yet (its frame still hidden): the old pixmap is read until the new one exists.
  if (stale_) (void)namePixmap();
  if (!pixmap_) return postIdle();
  auto slot = pool_->acquire();
  if (!slot) return;  // every buffer is taken: this tick's change waits for the next
  subtractSeq_ = xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE).sequence;
  dirty_ = false;
  if (!grab(*slot)) return pool_->release(*slot);
  settling_ = false;
  // A client that repaints what it showed already damages the window without changing it.
  if (newest_ && pool_->same(*slot, *newest_)) {
    pool_->release(*slot);
    return postIdle();
  }
  if (newest_) pool_->release(*newest_);
  newest_ = slot;
  if (pool_->offer(*slot)) worker_->post([this] { deliverPending(); });
}

void X11Stream::deliverPending() {
  std::size_t slot = pool_->take();
  const ImageBuffer& buf = (*pool_)[slot];
  Sample s;
  s.status = kFrameComplete;
  s.pixels = buf.pixels;
  s.width = buf.width;
  s.height = buf.height;
  s.stride = buf.stride;
  output_->streamSample(s);
  pool_->release(slot);
}

void X11Stream::postIdle() {
  // Like the stream's queue, the worker's holds no more than the queue depth: a reader that
  // does not keep up cannot make idle samples pile up.
  if (worker_->pending() >= static_cast<std::size_t>(cfg_.queueDepth)) return;
  worker_->post([this] {
    Sample idle;
    idle.status = kFrameIdle;
    output_->streamSample(idle);
  });
}

bool X11Stream::grab(std::size_t slot) {
  // The window's own size is read straight from the named pixmap, inside the border; any other
  // size is scaled by the server (or, without RENDER's format for the visual, not at all).
  bool direct = (cfg_.width == width_ && cfg_.height == height_) || !scaler_->available();
  xcb_drawable_t src = direct ? pixmap_ : scaler_->scale(pixmap_, width_, height_, border_);
  auto at = static_cast<std::int16_t>(direct ? border_ : 0);
  int w = direct ? width_ : static_cast<int>(cfg_.width);
  int h = direct ? height_ : static_cast<int>(cfg_.height);
  return pool_->read(slot, src, at, w, h);
}

// Pixmap sides are 16-bit signed in the protocol.
constexpr std::int64_t kMaxSide = 32767;

class X11Platform final : public CapturePlatform {
 public:
  explicit X11Platform(xcb_connection_t* c) : c_(c) {}
  ~X11Platform() override { xcb_disconnect(c_); }

  base::Result<std::unique_ptr<CaptureStream>> makeStream(const CaptureTarget&,
                                                          const StreamConfig& cfg,
                                                          StreamDelegate& delegate) override {
    // Refused before anything is allocated, here or in the server.
    if (cfg.width < 1 || cfg.height < 1 || cfg.width > kMaxSide || cfg.height > kMaxSide)
      return base::fail(
          fmt::format("an X server cannot hold a {}x{} image (at most {} pixels a side)", cfg.width,
                      cfg.height, kMaxSide));
    std::uint64_t most =
        StripJpegEncoder::largestJpeg(static_cast<int>(cfg.width), static_cast<int>(cfg.height));
    if (most > base::kMaxFrameBytes)
      return base::fail(
          fmt::format("a {}x{} frame can take {} bytes as JPEG, beyond the frame record's "
                      "limit of {} bytes (32 MiB)",
                      cfg.width, cfg.height, most, base::kMaxFrameBytes));
    return std::make_unique<X11Stream>(c_, cfg, delegate);
  }
  JpegEncoder& encoder() override { return encoder_; }

 private:
  xcb_connection_t* c_;
  StripJpegEncoder encoder_;
};

bool hasExtension(xcb_connection_t* c, xcb_extension_t* ext) {
  const xcb_query_extension_reply_t* r = xcb_get_extension_data(c, ext);
  return r && r->present;
}

}  // namespace

base::Result<std::unique_ptr<CapturePlatform>> openCapturePlatform() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return base::fail("cannot open the display");
  }
  const std::pair<xcb_extension_t*, const char*> needed[] = {{&xcb_composite_id, "Composite"},
                                                             {&xcb_damage_id, "DAMAGE"},
                                                             {&xcb_render_id, "RENDER"},
                                                             {&xcb_xfixes_id, "XFIXES"}};
  for (auto [ext, name] : needed)
    if (!hasExtension(c, ext)) {
      xcb_disconnect(c);
      return base::fail(fmt::format("the X server lacks the {} extension", name));
    }
  // Each extension answers only after its version is agreed (Damage also needs XFixes's).
  free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
  free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  free(xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
  return std::make_unique<X11Platform>(c);
}

}  // namespace lenstrap
