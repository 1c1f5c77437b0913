// An 8-bit RGBA image: width × height pixels, rows top to bottom, four bytes per pixel
// (red, green, blue, alpha), no padding between rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vistrel {

// An allocator whose resize leaves new bytes uninitialised: a frame buffer is always written
// whole by the decoder, scaler or turn that made it, and zero-filling megabytes per frame first
// would cost as much as a fifth of the scaling itself.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using Pixels = std::vector<uint8_t, UninitAllocator<uint8_t>>;

struct RgbaImage {
  int width = 0;
  int height = 0;
  Pixels pix;  // width * height * 4 bytes

  uint8_t* at(int x, int y) { return pix.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* at(int x, int y) const {
    return pix.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

}  // namespace vistrel
