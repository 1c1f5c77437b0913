#include "capture/buffer_pool_x11.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <utility>

namespace lenstrap {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBuffers = 3;
// A buffer no one has used for this long goes back to the system.
constexpr auto kBufferIdleLife = 10s;

}  // namespace

BufferPool::BufferPool(xcb_connection_t* c, bool shared)
    : c_(c), shm_(shared), buffers_(kBuffers), uses_(kBuffers, 0) {}

std::optional<std::size_t> BufferPool::acquire() {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < uses_.size(); ++i)
    if (uses_[i] == 0) {
      uses_[i] = 1;
      return i;
    }
  return std::nullopt;
}

void BufferPool::release(std::size_t slot) {
  std::lock_guard lock(mu_);
  dropUse(slot);
}

void BufferPool::dropUse(std::size_t slot) {
  if (--uses_[slot] == 0) buffers_[slot].released = Clock::now();
}

void BufferPool::trim(Clock::time_point now) {
  std::lock_guard lock(mu_);
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    ImageBuffer& b = buffers_[i];
    if (uses_[i] != 0 || now - b.released < kBufferIdleLife) continue;
    detachShm(b);
    b.plain.reset();
    b.pixels = nullptr;
  }
}

bool BufferPool::offer(std::size_t slot) {
  std::lock_guard lock(mu_);
  ++uses_[slot];
  if (pending_) dropUse(*pending_);  // never written: a newer frame is at hand
  pending_ = slot;
  return !std::exchange(taking_, true);
}

std::size_t BufferPool::take() {
  std::lock_guard lock(mu_);
  std::size_t slot = *pending_;
  pending_.reset();
  taking_ = false;
  return slot;
}

bool BufferPool::same(std::size_t a, std::size_t b) const {
  const ImageBuffer &x = buffers_[a], &y = buffers_[b];
  return x.width == y.width && x.height == y.height && x.stride == y.stride &&
         std::memcmp(x.pixels, y.pixels, x.stride * x.height) == 0;
}

void BufferPool::detachShm(ImageBuffer& b) {
  if (!b.shm) return;
  xcb_shm_detach(c_, b.seg);
  ::shmdt(b.shm);
  b.shm = nullptr;
  b.size = 0;
}

bool BufferPool::attachShm(ImageBuffer& b, std::size_t size) {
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

bool BufferPool::read(std::size_t slot, xcb_drawable_t src, std::int16_t at, int w, int h) {
  ImageBuffer& b = buffers_[slot];
  std::size_t size = std::size_t(w) * h * 4;
  bool sharedFailed = false;
  if (shm_ && attachShm(b, size)) {
    auto cookie =
        xcb_shm_get_image(c_, src, at, at, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, b.seg, 0);
    auto r = own(xcb_shm_get_image_reply(c_, cookie, nullptr));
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

}  // namespace lenstrap
