// The image buffers of one X11 capture stream (capture_x11.h), and the hand-off of a frame in
// one of them to the serial worker. The pool holds three buffers, as many as the stream's drop
// rules need at once: the newest frame (the reference a new read is compared with, also the one
// waiting for the worker), the one the worker is writing, and the one being read into. A buffer
// is a shared-memory segment attached on both sides (MIT-SHM) or, where the server refuses shared
// memory, the reply of the last GetImage; one that no one has used for ten seconds goes back to
// the system. Each buffer counts its uses under a lock of the pool's own: the stream's thread
// reads, offers and trims, the worker takes the frame offered and releases it. A segment is
// marked for removal as soon as both sides are attached, so none outlives the process.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/xcb_reply_x11.h"

namespace lenstrap {

// One image in BGRX, top row first, as the last read left it.
struct ImageBuffer {
  xcb_shm_seg_t seg = 0;
  std::uint8_t* shm = nullptr;
  std::size_t size = 0;
  Reply<xcb_get_image_reply_t> plain;
  const std::uint8_t* pixels = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;
  std::chrono::steady_clock::time_point released;
};

class BufferPool {
 public:
  using Clock = std::chrono::steady_clock;

  // Reads go through shared memory when `shared` (the server has MIT-SHM), else GetImage.
  BufferPool(xcb_connection_t* c, bool shared);

  // A buffer no one uses, now the caller's (one use); none when all are taken.
  std::optional<std::size_t> acquire();
  // Gives up one use of the buffer.
  void release(std::size_t slot);
  // Gives back to the system each buffer that no one has used for ten seconds, so that after a
  // reader's stall the pool shrinks to what the steady stream needs. The stream's thread only.
  void trim(Clock::time_point now);

  // Reads the w x h image at (at, at) of `src` into the buffer, through shared memory while the
  // server serves it; false when the read failed. The stream's thread only.
  bool read(std::size_t slot, xcb_drawable_t src, std::int16_t at, int w, int h);
  const ImageBuffer& operator[](std::size_t slot) const { return buffers_[slot]; }
  // Whether the two buffers hold the same image, byte for byte.
  bool same(std::size_t a, std::size_t b) const;

  // Makes the buffer the frame waiting for the worker (one more use), in place of one the worker
  // has not taken yet, which is dropped unwritten: a worker that fell behind gets the newest
  // frame next, never a backlog. True when no take is queued: the caller posts one.
  bool offer(std::size_t slot);
  // The frame offered last, now the worker's; the worker releases it once written.
  std::size_t take();

 private:
  // One use of the buffer fewer, under the lock; one that falls free counts its idle time from
  // now, whichever way it fell free.
  void dropUse(std::size_t slot);
  bool attachShm(ImageBuffer& b, std::size_t size);
  void detachShm(ImageBuffer& b);

  xcb_connection_t* c_;
  bool shm_;
  std::vector<ImageBuffer> buffers_;
  std::mutex mu_;
  std::vector<int> uses_;  // per buffer: the reference, the pending frame, the worker's write
  // The newest frame not yet taken by the worker, and whether a task to take it is queued.
  std::optional<std::size_t> pending_;
  bool taking_ = false;
};

}  // namespace lenstrap
