#include "capture/capture_x11.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/event_queue.h"
#include "base/frame_record.h"
#include "capture/stream_jpeg.h"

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
// A buffer no one has used for this long goes back to the system: after a reader's stall the
// pool shrinks to what the steady stream needs.
constexpr auto kBufferIdleLife = 10s;
// The buffers the drop rules need at most: the newest frame (the reference a new read is
// compared with, also the one waiting for the worker), the one the worker is writing, and the
// one being read into.
constexpr std::size_t kBuffers = 3;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> own(T* p) {
  return Reply<T>(p, &std::free);
}

// One image buffer: a shared-memory segment attached on both sides, or (without MIT-SHM) the
// reply of the last GetImage.
struct Buffer {
  xcb_shm_seg_t seg = 0;
  std::uint8_t* shm = nullptr;
  std::size_t size = 0;
  Reply<xcb_get_image_reply_t> plain{nullptr, &std::free};
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;
  std::chrono::steady_clock::time_point released;
};

xcb_render_pictformat_t formatFor(xcb_connection_t* c, xcb_visualid_t visual) {
  auto r = own(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
  if (!r) return 0;
  for (auto s = xcb_render_query_pict_formats_screens_iterator(r.get()); s.rem;
       xcb_render_pictscreen_next(&s))
    for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
      for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
           xcb_render_pictvisual_next(&v))
        if (v.data->visual == visual) return v.data->format;
  return 0;
}

xcb_render_fixed_t fixed(double v) { return static_cast<xcb_render_fixed_t>(v * 65536.0); }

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
  void offer(std::size_t slot);
  void deliverPending();
  void postIdle();
  // A buffer no one uses, now the caller's; none when all are taken.
  std::optional<std::size_t> acquire();
  void release(std::size_t slot);
  void trim(Clock::time_point now);
  static bool sameImage(const Buffer& a, const Buffer& b);
  bool grab(Buffer& b);
  bool attachShm(Buffer& b, std::size_t size);
  void detachShm(Buffer& b);
  xcb_drawable_t clientArea();
  xcb_drawable_t scaled();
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
  bool renamed_ = false;        // the scaling source must be made again
  bool mapped_ = true;          // unmapped, the window pauses the stream
  xcb_damage_damage_t damage_ = 0;
  std::uint8_t damageEvent_ = 0;
  std::uint32_t subtractSeq_ = 0;  // damage reported before this request was already read
  bool dirty_ = false;
  bool settling_ = true;  // no frame yet from the current pixmap's first paint
  Clock::time_point settleFrom_, lastDamage_;
  Clock::time_point changedFrom_;  // the first damage reported since the last read
  bool shm_ = false;
  // Scaling: a picture of the client area, and a pixmap of the configured size to scale into.
  // With a border the client area is first copied out of the named pixmap, so that the
  // filter's edges repeat the window's own pixels and never the border's.
  xcb_render_pictformat_t format_ = 0;
  xcb_render_picture_t srcPicture_ = 0, dstPicture_ = 0;
  xcb_pixmap_t dstPixmap_ = 0, clientPixmap_ = 0;
  xcb_gcontext_t gc_ = 0;
  int clientW_ = 0, clientH_ = 0;
  int srcPictureW_ = 0, srcPictureH_ = 0;
  std::vector<Buffer> buffers_;
  std::mutex usesMu_;
  std::vector<int> uses_;  // per buffer: the reference, the pending frame, the worker's write
  std::optional<std::size_t> newest_;
  // The newest frame not yet taken by the worker, and whether a task to take it is queued: a
  // frame read while the worker is still busy replaces the one waiting, so a reader that
  // stalled gets the newest frame next, not a backlog. Under `usesMu_`.
  std::optional<std::size_t> pending_;
  bool taking_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

base::Result<> X11Stream::setUp() {
  auto attrs = own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr));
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
  shm_ = shm && shm->present;
  format_ = formatFor(c_, visual_);
  buffers_.resize(kBuffers);
  uses_.assign(buffers_.size(), 0);
  return {};
}

base::Result<> X11Stream::namePixmap() {
  if (pixmap_) xcb_free_pixmap(c_, pixmap_);
  pixmap_ = xcb_generate_id(c_);
  renamed_ = true;
  auto err = own(xcb_request_check(c_, xcb_composite_name_window_pixmap_checked(c_, window_, pixmap_)));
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
  trim(now);
  if (!mapped_) return postIdle();
  if (settling_) {
    bool settled = dirty_ ? now - lastDamage_ >= kFirstFrameQuiet
                          : now - settleFrom_ >= kFirstFrameUnchanged;
    if (!settled && now - settleFrom_ < kFirstFrameCap) return;
  } else if (!dirty_) {
    return postIdle();
  }
  // Not viewable yet (its frame still hidden): the old pixmap is read until the new one exists.
  if (stale_) (void)namePixmap();
  if (!pixmap_) return postIdle();
  auto slot = acquire();
  if (!slot) return;  // every buffer is taken: this tick's change waits for the next
  subtractSeq_ = xcb_damage_subtract(c_, damage_, XCB_NONE, XCB_NONE).sequence;
  dirty_ = false;
  Buffer& b = buffers_[*slot];
  if (!grab(b)) return release(*slot);
  settling_ = false;
  // A client that repaints what it showed already damages the window without changing it.
  if (newest_ && sameImage(b, buffers_[*newest_])) {
    release(*slot);
    return postIdle();
  }
  if (newest_) release(*newest_);
  newest_ = slot;
  offer(*slot);
}

void X11Stream::offer(std::size_t slot) {
  bool post = false;
  {
    std::lock_guard lock(usesMu_);
    ++uses_[slot];
    if (pending_) --uses_[*pending_];  // never written: a newer frame is at hand
    pending_ = slot;
    post = !std::exchange(taking_, true);
  }
  if (post) worker_->post([this] { deliverPending(); });
}

void X11Stream::deliverPending() {
  std::size_t slot;
  {
    std::lock_guard lock(usesMu_);
    slot = *pending_;
    pending_.reset();
    taking_ = false;
  }
  Buffer& buf = buffers_[slot];
  Sample s;
  s.status = kFrameComplete;
  s.pixels = buf.pixels;
  s.width = buf.width;
  s.height = buf.height;
  s.stride = buf.stride;
  output_->streamSample(s);
  release(slot);
}

std::optional<std::size_t> X11Stream::acquire() {
  std::lock_guard lock(usesMu_);
  for (std::size_t i = 0; i < uses_.size(); ++i)
    if (uses_[i] == 0) {
      uses_[i] = 1;
      return i;
    }
  return std::nullopt;
}

void X11Stream::release(std::size_t slot) {
  std::lock_guard lock(usesMu_);
  if (--uses_[slot] == 0) buffers_[slot].released = Clock::now();
}

void X11Stream::trim(Clock::time_point now) {
  std::lock_guard lock(usesMu_);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    Buffer& b = buffers_[i];
    if (uses_[i] != 0 || now - b.released < kBufferIdleLife) continue;
    detachShm(b);
    b.plain.reset();
    b.pixels = nullptr;
  }
}

bool X11Stream::sameImage(const Buffer& a, const Buffer& b) {
  return a.width == b.width && a.height == b.height && a.stride == b.stride &&
         std::memcmp(a.pixels, b.pixels, a.stride * a.height) == 0;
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

// The window's client area alone, without its border.
xcb_drawable_t X11Stream::clientArea() {
  if (border_ == 0) return pixmap_;
  if (!clientPixmap_ || clientW_ != width_ || clientH_ != height_) {
    if (clientPixmap_) xcb_free_pixmap(c_, clientPixmap_);
    clientPixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, clientPixmap_, window_, static_cast<std::uint16_t>(width_),
                      static_cast<std::uint16_t>(height_));
    clientW_ = width_;
    clientH_ = height_;
    renamed_ = true;
  }
  if (!gc_) {
    gc_ = xcb_generate_id(c_);
    std::uint32_t noExposures = 0;
    xcb_create_gc(c_, gc_, clientPixmap_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  xcb_copy_area(c_, pixmap_, clientPixmap_, gc_, static_cast<std::int16_t>(border_),
                static_cast<std::int16_t>(border_), 0, 0, static_cast<std::uint16_t>(width_),
                static_cast<std::uint16_t>(height_));
  return clientPixmap_;
}

// The configured size scaled from the window's client area, by the server.
xcb_drawable_t X11Stream::scaled() {
  auto w = static_cast<std::uint16_t>(cfg_.width), h = static_cast<std::uint16_t>(cfg_.height);
  if (!dstPixmap_) {
    dstPixmap_ = xcb_generate_id(c_);
    xcb_create_pixmap(c_, depth_, dstPixmap_, window_, w, h);
    dstPicture_ = xcb_generate_id(c_);
    xcb_render_create_picture(c_, dstPicture_, dstPixmap_, format_, 0, nullptr);
  }
  xcb_drawable_t source = clientArea();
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
  if (srcPictureW_ != width_ || srcPictureH_ != height_) {
    // The transform maps destination pixels to source pixels.
    xcb_render_transform_t t{fixed(double(width_) / w), 0, 0, 0, fixed(double(height_) / h), 0,
                             0, 0, fixed(1)};
    xcb_render_set_picture_transform(c_, srcPicture_, t);
    srcPictureW_ = width_;
    srcPictureH_ = height_;
  }
  xcb_render_composite(c_, XCB_RENDER_PICT_OP_SRC, srcPicture_, XCB_NONE, dstPicture_, 0, 0, 0, 0,
                       0, 0, w, h);
  return dstPixmap_;
}

void X11Stream::detachShm(Buffer& b) {
  if (!b.shm) return;
  xcb_shm_detach(c_, b.seg);
  ::shmdt(b.shm);
  b.shm = nullptr;
  b.size = 0;
}

bool X11Stream::attachShm(Buffer& b, std::size_t size) {
  if (b.shm && b.size >= size) return true;
  detachShm(b);
  int id = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) return false;
  void* p = ::shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    ::shmctl(id, IPC_RMID, nullptr);
    return false;
  }
  b.seg = xcb_generate_id(c_);
  auto err = own(xcb_request_check(c_, xcb_shm_attach_checked(c_, b.seg, id, 0)));
  // Marked for removal once both sides are attached, so no segment outlives the process.
  ::shmctl(id, IPC_RMID, nullptr);
  if (err) {
    ::shmdt(p);
    return false;
  }
  b.shm = static_cast<std::uint8_t*>(p);
  b.size = size;
  return true;
}

bool X11Stream::grab(Buffer& b) {
  // The window's own size is read straight from the named pixmap, inside the border; any other
  // size is scaled by the server (or, without RENDER's format for the visual, not at all).
  bool direct = (cfg_.width == width_ && cfg_.height == height_) || !format_;
  xcb_drawable_t src = direct ? pixmap_ : scaled();
  auto at = static_cast<std::int16_t>(direct ? border_ : 0);
  int w = direct ? width_ : static_cast<int>(cfg_.width);
  int h = direct ? height_ : static_cast<int>(cfg_.height);
  std::size_t size = std::size_t(w) * h * 4;
  bool sharedFailed = false;
  if (shm_ && attachShm(b, size)) {
    auto r = own(xcb_shm_get_image_reply(
        c_, xcb_shm_get_image(c_, src, at, at, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, b.seg, 0), nullptr));
    if (r) {
      b.plain.reset();
      b.pixels = b.shm;
      b.width = w, b.height = h, b.stride = std::size_t(w) * 4;
      return true;
    }
    sharedFailed = true;
  }
  b.plain = own(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, src, at, at, w, h, ~0u), nullptr));
  if (!b.plain || xcb_get_image_data_length(b.plain.get()) < int(size)) return false;
  // A server that refuses the shared read but serves the plain one is read plainly from now
  // on; a read that failed both ways (the window going away) says nothing about shared memory.
  if (sharedFailed) shm_ = false;
  b.pixels = xcb_get_image_data(b.plain.get());
  b.width = w, b.height = h, b.stride = std::size_t(w) * 4;
  return true;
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
    std::uint64_t most = StripJpegEncoder::largestJpeg(static_cast<int>(cfg.width),
                                                       static_cast<int>(cfg.height));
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
  const std::pair<xcb_extension_t*, const char*> needed[] = {
      {&xcb_composite_id, "Composite"}, {&xcb_damage_id, "DAMAGE"}, {&xcb_render_id, "RENDER"},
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
